// The main dialog's window side: initialisation, layout, progress timer, device broadcasts,
// keys and the help text.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "app/dialog/AboutDlg.h"
#include "app/dialog/StatusTexts.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "link/hid/virtual/VirtualHidBus.h"
#include "sim/VirtualTablet.h"
#include "tests/app/FakeWindow.h"
#include "tests/app/TestSupport.h"

#if !defined(_WIN32)
#include <iconv.h>
#endif

namespace {
const char kRowA[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";

// Member order matters: the backend refers to the bus, and the dialog to the window and backend,
// so the dialog is built last and destroyed first.
struct DialogFixture : ::testing::Test {
  VirtualHidBus bus;
  CountingBackend backend{bus};
  FakeWindow window;
  CVarnBootLoaderDlg dialog{window, backend};
  DialogFixture() { window.SetDialog(&dialog); }
  // This body runs before the members are destroyed, so the window lets go of its dialog pointer
  // while the dialog still exists.
  ~DialogFixture() override { window.SetDialog(nullptr); }
};

TEST_F(DialogFixture, InitialisationRunsItsStepsInOrder) {
  TempConfig config(ProductsIni({kRowA}));
  dialog.SetConfigPath(config.Path());
  EXPECT_EQ(dialog.OnInitDialog(), 1);

  // Guards the slice below, which would run past the end of a shorter log.
  ASSERT_GE(window.events.size(), 6u);
  const std::vector<std::string> head(window.events.begin(), window.events.begin() + 6);
  ASSERT_EQ(head[0], "SetIcons");
  EXPECT_EQ(head[1], "EnableItem:1002:0");
  EXPECT_EQ(head[2], "EnableItem:1004:0");
  EXPECT_EQ(head[3], "SetTitle:VARN  BootLoader(KT310 KT311)");
  EXPECT_EQ(head[4].rfind("SetItemText:1011:Ver:1.2.5(Build:", 0), 0u) << head[4];
  // Compared by prefix only, since the build date changes with each compilation.
  EXPECT_EQ(head[5], "MoveWindow:0,0,600,130");
  // The size message lays the controls out for the client width (600 less the frame).
  const std::vector<std::string> layout(window.events.begin() + 6, window.events.end());
  // Worked from the right edge: the version label starts at 584 - 250 = 334 and is 200 wide, the
  // help button starts at 584 - 45 = 539 and is 40 wide. Comparing the whole rest of the log also
  // shows that initialisation makes no further logged call after the layout.
  EXPECT_EQ(layout,
            (std::vector<std::string>{"MoveItem:1000:0,0,584,30", "MoveItem:1007:0,35,584,30",
                                      "MoveItem:1010:10,70,120,25", "MoveItem:1011:334,70,200,25",
                                      "MoveItem:1012:539,70,40,25"}));
  EXPECT_EQ(dialog.m_productCount, 1);
  EXPECT_FALSE(window.Ended());
  EXPECT_TRUE(window.messageBoxes.empty());
  EXPECT_TRUE(window.IsItemEnabled(ctl::kOneKeyUpdate));
  EXPECT_FALSE(window.IsItemEnabled(ctl::kUpdate));
}

TEST_F(DialogFixture, VersionLabelCarriesTheElevenCharacterBuildDate) {
  TempConfig config(ProductsIni({kRowA}));
  dialog.SetConfigPath(config.Path());
  dialog.OnInitDialog();
  const std::string label = window.GetItemText(ctl::kVersion);
  // Eleven characters: three for the month, a space, two for the day, a space, four for the year.
  // A day below ten is padded with a space, hence the blank in the first day position.
  EXPECT_TRUE(
      std::regex_match(label, std::regex(R"(Ver:1\.2\.5\(Build:[A-Z][a-z]{2} [ 123]\d \d{4}\))")))
      << label;
}

struct ConfigFailure {
  const char* name;
  const char* content;  // null: no file at all
  const char* message;
};
// Test names in listings show the case's name.
void PrintTo(const ConfigFailure& value, std::ostream* out) {
  *out << value.name;
}

class ConfigFailureTest : public DialogFixture,
                          public ::testing::WithParamInterface<ConfigFailure> {};

TEST_P(ConfigFailureTest, ShowsTheMessageEndsTheDialogAndSetsNothingElse) {
  const ConfigFailure& failure = GetParam();
  // The case without a file still creates one, empty, because the missing path is obtained from
  // the same object.
  TempConfig config(failure.content != nullptr ? failure.content : "");
  dialog.SetConfigPath(failure.content != nullptr ? config.Path() : config.MissingPath());

  EXPECT_EQ(dialog.OnInitDialog(), 1);
  // Equality with the whole log proves that the configuration is read before the title, buttons
  // and layout are touched. The close is posted before the dialog ends, so it is still queued at
  // this point and is delivered by the pump below.
  EXPECT_EQ(window.events,
            (std::vector<std::string>{"SetIcons", std::string("MessageBox:") + failure.message,
                                      "PostClose", "EndDialog:0"}));
  EXPECT_TRUE(window.Ended());
  EXPECT_EQ(window.EndResult(), 0);
  EXPECT_EQ(window.Title(), "VarnBootLoader");
  EXPECT_EQ(window.GetItemText(ctl::kVersion), "");
  EXPECT_TRUE(dialog.m_products.empty());
  // The posted close is harmless once the dialog has ended.
  window.PumpPending();
  EXPECT_EQ(window.EndResult(), 0);
}

// The lambda turns each case's name into the test name suffix, so names must be unique and made of
// letters, digits or underscores. ListNumAbsurd still fits a signed 32-bit integer, so it probes
// the limit on the count and not a number too large to convert.
INSTANTIATE_TEST_SUITE_P(
    Config, ConfigFailureTest,
    ::testing::Values(
        ConfigFailure{"Missing", nullptr, text::kConfigMissing},
        ConfigFailure{"NoSection", "[Other]\nListNum=2\n", text::kConfigIllFormed},
        ConfigFailure{"NoListNum", "[Products]\n1=0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1\n",
                      text::kConfigIllFormed},
        ConfigFailure{"ListNumZero", "[Products]\nListNum=0\n", text::kConfigIllFormed},
        ConfigFailure{"ListNumNegative", "[Products]\nListNum=-3\n", text::kConfigIllFormed},
        ConfigFailure{"ListNumAbsurd", "[Products]\nListNum=2000000000\n", text::kConfigIllFormed}),
    [](const ::testing::TestParamInfo<ConfigFailure>& info) { return info.param.name; });

// The failure cases compare against the constants themselves and would follow any edit to them;
// only these literals hold the wording fixed.
TEST(ConfigMessages, AreTheExactTexts) {
  EXPECT_STREQ(text::kConfigMissing, "配置文件config.ini不存在，请保持配置文件跟exe在同一路径下");
  EXPECT_STREQ(text::kConfigIllFormed, "配置文件config.ini 不规范，请重新设置");
}

// A size message may come before the child controls exist, and then nothing may be moved. Once the
// status control exists, a width of 700 gives 700 - 250 = 450 for the version label and 700 - 45 =
// 655 for the help button.
TEST_F(DialogFixture, LayoutWaitsForTheStatusControl) {
  window.SetItemExists(ctl::kStatus, false);
  dialog.OnSize(0, 584, 91);
  EXPECT_TRUE(window.events.empty());
  window.SetItemExists(ctl::kStatus, true);
  dialog.OnSize(0, 700, 91);
  EXPECT_EQ(window.Control(ctl::kVersion).x, 450);
  EXPECT_EQ(window.Control(ctl::kHelp).x, 655);
  EXPECT_EQ(window.Control(ctl::kProgress).width, 700);
}

TEST_F(DialogFixture, TimerSendsColourRangeAndPositionForTimerTwoOnly) {
  window.FireTimer(7);
  EXPECT_TRUE(window.progress.empty());

  // A PROGRAM_FLASH batch handed out: 11 records of a list of 70000 lines.
  ASSERT_TRUE(dialog.m_link.LoadImage(HexLineList(70000, ":0100000000FF\n")));
  // The fixture has no tablet on its bus, so the position checked below counts records handed out,
  // not records a device has confirmed.
  ASSERT_TRUE(dialog.m_link.SendCommand(3, 3, 5000));

  window.FireTimer(kProgressTimerId);
  ASSERT_EQ(window.progress.size(), 3u);
  EXPECT_EQ(window.progress[0].message, PBM_SETBARCOLOR);
  EXPECT_EQ(window.progress[0].wParam, 0u);
  EXPECT_EQ(window.progress[0].lParam, 0x0042FFFF);
  EXPECT_EQ(window.progress[1].message, PBM_SETRANGE);
  EXPECT_EQ(window.progress[1].wParam, 0u);
  // PBM_SETRANGE packs the minimum into the low word and the maximum into the high word. With
  // 70000 lines the maximum sent is 70000 - 65536 = 4464, above a minimum of 0.
  EXPECT_EQ(window.progress[1].lParam, intptr_t{(70000 & 0xFFFF)} << 16);  // cut to 16 bits
  EXPECT_EQ(window.progress[2].message, PBM_SETPOS);
  EXPECT_EQ(window.progress[2].wParam, 11u);
  EXPECT_EQ(window.progress[2].lParam, 0);
}

// A standard dialog takes Escape as cancel and Enter as a press of the default button, so either
// key could close the window or start an action by accident. Only the key-down message is
// filtered: the same key value in a key-up or command message passes through.
TEST_F(DialogFixture, EscapeAndEnterAreSwallowed) {
  struct Case {
    uint32_t message;
    uintptr_t key;
    bool swallowed;
  };
  const Case cases[] = {{wm::kKeyDown, wm::kVkEscape, true},
                        {wm::kKeyDown, wm::kVkReturn, true},
                        {wm::kKeyDown, 'A', false},
                        {wm::kKeyDown, 0x09, false},
                        {0x0101 /* key up */, wm::kVkEscape, false},
                        {wm::kCommand, wm::kVkReturn, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(dialog.PreTranslateMessage(c.message, c.key), c.swallowed)
        << std::hex << c.message << " " << c.key;
  }
  // Through the window: neither key ends the dialog or presses a button.
  window.PostKeyDown(wm::kVkEscape);
  window.PostKeyDown(wm::kVkReturn);
  window.PumpPending();
  EXPECT_FALSE(window.Ended());
  EXPECT_TRUE(window.statuses.empty());
}

TEST_F(DialogFixture, HelpShowsTheUsageText) {
  ASSERT_TRUE(window.Press(ctl::kHelp));
  ASSERT_EQ(window.helpTexts.size(), 1u);
  EXPECT_EQ(window.helpTexts[0], AboutDlg::UsageText());
}

TEST(AboutDlgText, IsFiveExactLinesJoinedByCrLf) {
  const std::string expected =
      "1.通过配置文件config.ini设置想要烧录的板子\r\n"
      "2.ListNum：是你的配置里面有几条配置列表\r\n"
      "3.规则：序号=正常模式下的Vid,Pid,mi(数据通道),烧录模式下的Vid,Pid,Mi\r\n"
      "4.在mi的情况下 对应MI的位置填 -1 表示不存在\r\n"
      "5.以上信息需要通过看bushound来看对应的数据端点";
  EXPECT_EQ(AboutDlg::UsageText(), expected);
  // The lines are joined, not terminated, so no line break follows the fifth.
  EXPECT_NE(AboutDlg::UsageText().back(), '\n');
#if defined(_WIN32)
  // Here the literal is already in code page 936 and its size can be checked directly; the other
  // branch holds UTF-8, where a Chinese character takes three bytes and not two, and must convert
  // first.
  EXPECT_EQ(AboutDlg::UsageText().size(), 246u);  // compiled in code page 936
#else
  // The same text in code page 936 is 246 bytes.
  iconv_t convert = iconv_open("GBK", "UTF-8");
  ASSERT_NE(convert, reinterpret_cast<iconv_t>(-1));
  // A copy, because iconv takes a pointer to non-const input and moves it along.
  std::string in = AboutDlg::UsageText();
  std::vector<char> out(1024);
  char* inPtr = in.data();
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  ASSERT_NE(iconv(convert, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<size_t>(-1));
  iconv_close(convert);
  // iconv lowers outLeft by each byte it writes, so the difference from the buffer's 1024 bytes is
  // the converted length.
  EXPECT_EQ(out.size() - outLeft, 246u);
#endif
}

// Device broadcasts reach ConnectBootloader only for the held device's removal events.
class DeviceChangeTest : public DialogFixture {
 protected:
  // The tablet starts in bootloader mode, so the first ConnectBootloader finds it without a mode
  // switch and the dialog holds a device. The interface of -1 matches the last field of kRowA,
  // which means no interface number.
  void SetUp() override {
    SimTabletConfig tablet;
    tablet.startMode = SimMode::kBootloader;
    m_tablet = std::make_unique<VirtualTablet>(bus, tablet);
    m_config = std::make_unique<TempConfig>(ProductsIni({kRowA}));
    dialog.SetConfigPath(m_config->Path());
    dialog.OnInitDialog();
    ASSERT_EQ(dialog.ConnectBootloader(), 1);
    m_heldPath = m_tablet->PathOf(SimMode::kBootloader, -1);
  }
  // Whether the broadcast made the dialog search again.
  bool Reconnects(uint32_t event, const DeviceBroadcastInfo* info) {
    // OnDeviceChange returns 1 whether or not it acts, so the enumeration count is what reveals a
    // new search.
    const int before = backend.enumerations;
    EXPECT_EQ(dialog.OnDeviceChange(event, info), 1);
    return backend.enumerations != before;
  }
  std::unique_ptr<VirtualTablet> m_tablet;
  std::unique_ptr<TempConfig> m_config;
  std::string m_heldPath;
};

TEST_F(DeviceChangeTest, ConditionsTable) {
  // The held path must match whatever its letter case, so a broadcast spelling it in capitals
  // still counts as the same device.
  std::string upper = m_heldPath;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Built from the normal-mode ids of kRowA, so it differs from the held bootloader path.
  const std::string other = MakeVirtualHidPath(0x1A2B, 0x3C01, 1, 9);
  struct Case {
    uint32_t event;
    uint32_t deviceType;
    std::string path;
    bool reconnects;
  };
  // The rows share one dialog and run in order. The tablet never leaves the bus, so each reconnect
  // takes hold of the same path again and the next row starts from the same state. A row
  // reconnects only if the event, the device type and the path all fit; a failed removal query
  // counts as well, although the device stays.
  const Case cases[] = {
      {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, m_heldPath, true},
      {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, upper, true},
      {DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_DEVICEINTERFACE, m_heldPath, true},
      {DBT_DEVICEQUERYREMOVEFAILED, DBT_DEVTYP_DEVICEINTERFACE, m_heldPath, true},
      {DBT_DEVICEREMOVEPENDING, DBT_DEVTYP_DEVICEINTERFACE, m_heldPath, true},
      {DBT_DEVICETYPESPECIFIC, DBT_DEVTYP_DEVICEINTERFACE, m_heldPath, true},
      {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, m_heldPath, false},
      {0x8006, DBT_DEVTYP_DEVICEINTERFACE, m_heldPath, false},
      {0x0007, DBT_DEVTYP_DEVICEINTERFACE, m_heldPath, false},
      {DBT_DEVICEREMOVECOMPLETE, 3 /* handle */, m_heldPath, false},
      {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, other, false},
      {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, "", false},
  };
  for (const Case& c : cases) {
    // The structure borrows the text of c.path, which outlives the call.
    const DeviceBroadcastInfo info{c.deviceType, c.path.c_str()};
    EXPECT_EQ(Reconnects(c.event, &info), c.reconnects)
        << std::hex << c.event << " type " << c.deviceType << " " << c.path;
  }
  // A broadcast may carry no device information at all; it must be ignored before any field is
  // read.
  EXPECT_FALSE(Reconnects(DBT_DEVICEREMOVECOMPLETE, nullptr));
  // Through the window's queue, as a backend delivers it.
  const int before = backend.enumerations;
  // Posting only queues the broadcast; the dialog sees it when the queue is pumped, so the count
  // is compared after that.
  window.PostDeviceBroadcast(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, m_heldPath);
  window.PumpPending();
  EXPECT_NE(backend.enumerations, before);
  EXPECT_TRUE(window.statuses.empty() ||
              window.statuses.back() == text::kDeviceOk);  // only the READ_BOOT_INFO reply
}
}  // namespace
