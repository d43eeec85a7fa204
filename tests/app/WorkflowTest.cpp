// The one-key update against the simulated tablet on the in-process bus (zero delay), with the
// recording window and an injected pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/dialog/StatusTexts.h"
#include "app/dialog/TimeScale.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "base/Crc16.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "link/hid/virtual/VirtualHidBus.h"
#include "sim/VirtualTablet.h"
#include "tests/app/FakeWindow.h"
#include "tests/app/TestSupport.h"
#include "tests/hex/HexLines.h"

namespace {
using namespace std::chrono_literals;

const char kRowA[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";  // image 0
const char kRowB[] = "0x1A2B,0x3C02,2,0x1A2B,0x3CFF,-1";  // image 2
constexpr auto kLong = std::chrono::milliseconds(60000);  // generous: sanitizer builds are slow

size_t ImageLineCount(int index) {
  HexLineList lines;
  EXPECT_EQ(Vbl_GetAsciiData(index, &lines), 1);
  return lines.size();
}

SimTabletConfig TabletOf(uint16_t normalPid, uint16_t bootPid = 0x3CFF) {
  SimTabletConfig config;
  config.normalProductId = normalPid;
  config.bootProductId = bootPid;
  return config;
}

class WorkflowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    window.SetDialog(nullptr);
    dialog.reset();
    tablets.clear();
    SetTimeScale(1);
  }

  void Start(const std::vector<std::string>& rows, IHidBackend* backend = nullptr) {
    config = std::make_unique<TempConfig>(ProductsIni(rows));
    dialog = std::make_unique<CVarnBootLoaderDlg>(window, backend != nullptr ? *backend : bus);
    dialog->SetConfigPath(config->Path());
    // The pause lets the simulated tablet finish what is due (its restart), so the connection
    // loop's outcome does not depend on the machine's speed.
    dialog->SetSleep([this](unsigned ms) {
      sleeps.push_back(ms);
      for (auto& tablet : tablets) {
        if (!tablet->Paths().empty())
          tablet->WaitIdle(5s);  // a pulled-out one has nothing due
      }
    });
    window.SetDialog(dialog.get());
    ASSERT_EQ(dialog->OnInitDialog(), 1);
    ASSERT_FALSE(window.Ended());
  }

  VirtualTablet& Plug(const SimTabletConfig& config = SimTabletConfig(),
                      const SimFaults& faults = SimFaults()) {
    tablets.push_back(std::make_unique<VirtualTablet>(bus, config, SimTiming::Zero(), faults,
                                                      static_cast<uint32_t>(tablets.size() + 1)));
    return *tablets.back();
  }

  bool RunUntilStatus(const std::string& text) {
    return window.RunUntil([&] { return window.Status() == text; }, kLong);
  }

  template <typename Counter>
  uint32_t Count(VirtualTablet& tablet, Counter counter) {
    uint32_t value = 0;
    tablet.With([&](SimTablet& sim) { value = counter(sim); });
    return value;
  }
  static uint32_t Frames(VirtualTablet& tablet, int code) {
    uint32_t value = 0;
    tablet.With([&](SimTablet& sim) { value = sim.Bootloader().Counters().framesByCommand[code]; });
    return value;
  }
  static uint32_t Erases(VirtualTablet& tablet) {
    uint32_t value = 0;
    tablet.With([&](SimTablet& sim) { value = sim.Bootloader().Counters().erases; });
    return value;
  }

  // The host's checksum of the image in the record list equals the tablet's flash.
  void ExpectFlashHoldsTheImage(VirtualTablet& tablet) {
    uint32_t start = 0;
    uint32_t length = 0;
    uint16_t crc = 0;
    ASSERT_TRUE(dialog->m_link.VerifyImage(&start, &length, &crc));
    uint16_t deviceCrc = 0;
    tablet.With([&](SimTablet& sim) { deviceCrc = sim.Bootloader().FlashCrc(start, length); });
    EXPECT_EQ(deviceCrc, crc);
  }

  VirtualHidBus bus;
  CountingBackend counting{bus};  // the bus, with a hook after each search
  std::vector<std::unique_ptr<VirtualTablet>> tablets;
  FakeWindow window;
  std::unique_ptr<TempConfig> config;
  std::unique_ptr<CVarnBootLoaderDlg> dialog;
  std::vector<unsigned> sleeps;
};

TEST_F(WorkflowTest, OneKeyUpdateProgramsVerifiesAndStartsTheFirmware) {
  Start({kRowA});
  VirtualTablet& tablet = Plug();
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  EXPECT_FALSE(window.IsItemEnabled(ctl::kOneKeyUpdate));
  ASSERT_TRUE(RunUntilStatus(text::kBurnSuccess)) << window.Status();

  EXPECT_EQ(window.statuses,
            (std::vector<std::string>{text::kFindDevice, text::kBootloaderMode, text::kBurning,
                                      text::kDeviceOk, text::kBurnSuccess}));
  EXPECT_TRUE(window.IsItemEnabled(ctl::kOneKeyUpdate));
  EXPECT_EQ(dialog->m_productIndex, 0);
  EXPECT_EQ(dialog->m_updateActive, 0);
  EXPECT_TRUE(window.TimerStarted(kProgressTimerId));
  EXPECT_EQ(dialog->m_link.HexManager().m_hexLines.size(), ImageLineCount(0));
  ExpectFlashHoldsTheImage(tablet);

  // RUN_APPLICATION goes out and the tablet starts its new firmware.
  ASSERT_TRUE(tablet.WaitForMode(SimMode::kNormal, kLong));
  EXPECT_EQ(Frames(tablet, 5), 1u);
  EXPECT_EQ(Erases(tablet), 1u);
  EXPECT_EQ(Count(tablet, [](SimTablet& s) { return s.Counters().applicationStarts; }), 1u);

  // The bootloader's removal reaches the window (posted before the tablet came back in normal
  // mode); the search then finds nothing and the outcome stays on the status line.
  window.PumpPending();
  EXPECT_EQ(window.Status(), text::kBurnSuccess);
  EXPECT_TRUE(window.IsItemEnabled(ctl::kOneKeyUpdate));

  // The timer still shows the last command: RUN_APPLICATION, 1 of 1.
  window.progress.clear();
  window.FireTimer(kProgressTimerId);
  EXPECT_EQ(window.ProgressMax(), 1);
  EXPECT_EQ(window.ProgressPos(), 1);
}

struct GiveUp {
  const char* name;
  int silentCommand;  // 1: READ_BOOT_INFO (never answered)
  const char* text;
};
// Test names in listings show the case's name.
void PrintTo(const GiveUp& value, std::ostream* out) {
  *out << value.name;
}

class GiveUpTest : public WorkflowTest, public ::testing::WithParamInterface<GiveUp> {};

TEST_P(GiveUpTest, ShowsTheCommandsTextAndEnablesTheButton) {
  const GiveUp& giveUp = GetParam();
  SimFaults faults;
  if (giveUp.silentCommand == 1) {
    faults.bootInfoSilent = true;
  } else {
    faults.silentAtCommand = giveUp.silentCommand;
  }
  Start({kRowA});
  VirtualTablet& tablet = Plug(SimTabletConfig(), faults);
  dialog->m_link.SetTickSource(&ScaledTickCount);
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  // Once the silent command has reached the tablet, time runs fast so its retries run out soon.
  ASSERT_TRUE(window.RunUntil([&] { return Frames(tablet, giveUp.silentCommand) > 0; }, kLong));
  SetTimeScale(1000);
  ASSERT_TRUE(RunUntilStatus(giveUp.text)) << window.Status();

  EXPECT_TRUE(window.IsItemEnabled(ctl::kOneKeyUpdate));
  EXPECT_EQ(Frames(tablet, giveUp.silentCommand + 1), 0u);  // nothing further was issued
  EXPECT_EQ(Frames(tablet, 5), 0u);                         // no RUN_APPLICATION
  if (giveUp.silentCommand == 1) {
    EXPECT_EQ(Erases(tablet), 0u);  // a tablet that does not answer is not erased
    EXPECT_EQ(dialog->m_updateActive, 0);
  }
  EXPECT_EQ(window.statuses.back(), giveUp.text);
}

INSTANTIATE_TEST_SUITE_P(Commands, GiveUpTest,
                         ::testing::Values(GiveUp{"ReadBootInfo", 1, text::kNoResponseReadBootInfo},
                                           GiveUp{"EraseFlash", 2, text::kNoResponseEraseFlash},
                                           GiveUp{"ProgramFlash", 3, text::kNoResponseProgramFlash},
                                           GiveUp{"ReadCrc", 4, text::kNoResponseReadCrc}),
                         [](const ::testing::TestParamInfo<GiveUp>& info) {
                           return info.param.name;
                         });

TEST_F(WorkflowTest, VerificationFailureStillStartsTheFirmware) {
  SimFaults faults;
  faults.wrongCrc = true;
  Start({kRowA});
  VirtualTablet& tablet = Plug(SimTabletConfig(), faults);
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  ASSERT_TRUE(RunUntilStatus(text::kVerificationFailed)) << window.Status();
  EXPECT_TRUE(window.IsItemEnabled(ctl::kOneKeyUpdate));
  ASSERT_TRUE(tablet.WaitForMode(SimMode::kNormal, kLong));
  EXPECT_EQ(Frames(tablet, 5), 1u);
}

TEST_F(WorkflowTest, LateBootInfoRepliesDoNotLoseTheErase) {
  // READ_BOOT_INFO is answered after 300 ms, later than its 200 ms timeout: it goes out twice
  // and both replies come back, the second one after the erase has been issued.
  SimFaults slow;
  slow.replyDelayMs = 300;
  Start({kRowA});
  VirtualTablet& tablet = Plug(SimTabletConfig(), slow);
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  // Once the erase has arrived, replies come at once again (the programming stays quick).
  ASSERT_TRUE(window.RunUntil([&] { return Frames(tablet, 2) > 0; }, kLong));
  tablet.With([](SimTablet& sim) { sim.SetFaults(SimFaults()); });
  ASSERT_TRUE(RunUntilStatus(text::kBurnSuccess)) << window.Status();
  EXPECT_GE(Frames(tablet, 1), 2u);
  ExpectFlashHoldsTheImage(tablet);
}

TEST_F(WorkflowTest, NoTabletGivesUpAfterTwentyAttempts) {
  Start({kRowA, kRowB});
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  EXPECT_EQ(sleeps, std::vector<unsigned>(20, 200));
  EXPECT_EQ(window.statuses, (std::vector<std::string>{text::kFindDevice, text::kNotSupported}));
  EXPECT_TRUE(window.IsItemEnabled(ctl::kOneKeyUpdate));
  EXPECT_EQ(dialog->m_productIndex, -1);
  EXPECT_FALSE(window.TimerStarted(kProgressTimerId));
}

// A tablet that arrives during a pause of the connection loop is tried at once: the pause
// hears of the arrival from the bus and the loop connects without waiting out the pause.
TEST_F(WorkflowTest, ArrivalDuringAConnectionPauseIsTriedAtOnce) {
  Start({kRowA});
  std::vector<unsigned> pauses;
  bool heard = false;
  dialog->SetPause([&](unsigned ms, const std::function<bool()>& arrived) -> unsigned {
    pauses.push_back(ms);
    if (pauses.size() > 1)
      return 0;
    SimTabletConfig config;
    config.startMode = SimMode::kBootloader;
    Plug(config);
    heard = arrived();
    return ms / 2;  // half the pause was left when the tablet came
  });
  ASSERT_TRUE(dialog->OnWindowMessage(wm::kCommand, ctl::kCheck, 0, nullptr));
  EXPECT_TRUE(heard);
  EXPECT_EQ(pauses, std::vector<unsigned>{200});
  EXPECT_TRUE(window.IsItemEnabled(ctl::kLoadHex));
  ASSERT_TRUE(RunUntilStatus(text::kDeviceOk));
}

// Arrivals that bring nothing to connect to never shorten the loop: each failed try after one
// is followed by the rest of its pause, and twenty whole pauses still pass.
TEST_F(WorkflowTest, ArrivalsOfOtherDevicesDoNotShortenTheConnectionLoop) {
  Start({kRowA});
  unsigned paused = 0;
  int calls = 0;
  dialog->SetPause([&](unsigned ms, const std::function<bool()>&) -> unsigned {
    ++calls;
    const unsigned waited = ms > 150 ? ms - 150 : ms;  // an arrival 50 ms into each pause
    paused += waited;
    return ms - waited;
  });
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  EXPECT_EQ(paused, 20u * 200u);
  EXPECT_EQ(calls, 40);
  EXPECT_EQ(window.Status(), text::kNotSupported);
}

TEST_F(WorkflowTest, CheckConnectsWithoutUpdating) {
  Start({kRowA});
  VirtualTablet& tablet = Plug();
  ASSERT_TRUE(dialog->OnWindowMessage(wm::kCommand, ctl::kCheck, 0, nullptr));
  EXPECT_TRUE(window.IsItemEnabled(ctl::kLoadHex));
  ASSERT_TRUE(RunUntilStatus(text::kDeviceOk));
  // The reply has been handled: whatever it led to is armed or already done.
  EXPECT_FALSE(dialog->m_link.IsCommandPending());
  EXPECT_EQ(Erases(tablet), 0u);
  EXPECT_EQ(window.statuses, (std::vector<std::string>{text::kBootloaderMode, text::kDeviceOk}));
}

TEST_F(WorkflowTest, TabletInItsBootloaderIsFoundUnderTheFirstRowShowingItsIdentity) {
  // Row 1 waits for another bootloader; rows 2 and 3 share the tablet's. Row 2's normal
  // identity chooses the image (image 2).
  Start({"0x1A2B,0x3C01,2,0x1A2B,0x3CFE,-1", kRowB, kRowA});
  SimTabletConfig config = TabletOf(0x3C09, 0x3CFF);
  config.startMode = SimMode::kBootloader;
  VirtualTablet& tablet = Plug(config);
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  ASSERT_TRUE(RunUntilStatus(text::kBurnSuccess)) << window.Status();
  EXPECT_EQ(dialog->m_productIndex, 1);
  EXPECT_EQ(dialog->m_link.HexManager().m_hexLines.size(), ImageLineCount(2));
  EXPECT_EQ(window.statuses, (std::vector<std::string>{text::kFindDevice, text::kBurning,
                                                       text::kDeviceOk, text::kBurnSuccess}));
  ExpectFlashHoldsTheImage(tablet);
}

// Two models share one bootloader identity. A tablet of the first that appears in its
// bootloader between the bootloader-mode searches of the two rows is still the first row that
// shows that identity, not the row whose search ran when it appeared: it gets its own image.
TEST_F(WorkflowTest, TabletAppearingBetweenTwoRowsSearchesIsTheFirstRowShowingIt) {
  VirtualTablet* tablet = nullptr;
  // Searches 1 and 2 are the normal-mode search of the two rows; the tablet appears right
  // after search 3, the first of the bootloader-mode search.
  counting.afterEnumeration = [&](int search) {
    if (search != 3)
      return;
    SimTabletConfig config = TabletOf(0x3C01);
    config.startMode = SimMode::kBootloader;
    tablet = &Plug(config);
  };
  Start({kRowA, kRowB}, &counting);
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  ASSERT_NE(tablet, nullptr);
  ASSERT_TRUE(RunUntilStatus(text::kBurnSuccess)) << window.Status();
  EXPECT_EQ(dialog->m_productIndex, 0);
  EXPECT_EQ(dialog->m_link.HexManager().m_hexLines.size(), ImageLineCount(0));
  ExpectFlashHoldsTheImage(*tablet);
}

TEST_F(WorkflowTest, EveryMatchingRowRequestsTheBootloaderAndTheLastOneWins) {
  Start({"0x1A2B,0x3C01,2,0x1A2B,0x3CFE,-1", "0x1A2B,0x3C02,2,0x1A2B,0x3CFF,-1"});
  VirtualTablet& first = Plug(TabletOf(0x3C01, 0x3CFE));
  VirtualTablet& second = Plug(TabletOf(0x3C02, 0x3CFF));
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  ASSERT_TRUE(RunUntilStatus(text::kBurnSuccess)) << window.Status();
  EXPECT_EQ(dialog->m_productIndex, 1);
  EXPECT_EQ(Count(first, [](SimTablet& s) { return s.Counters().bootloaderRequests; }), 1u);
  EXPECT_EQ(Count(second, [](SimTablet& s) { return s.Counters().bootloaderRequests; }), 1u);
  EXPECT_EQ(Erases(first), 0u);
  EXPECT_EQ(Erases(second), 1u);
  EXPECT_EQ(window.statuses, (std::vector<std::string>{text::kFindDevice, text::kBootloaderMode,
                                                       text::kBootloaderMode, text::kBurning,
                                                       text::kDeviceOk, text::kBurnSuccess}));
}

// A board of the first model waits in its bootloader, whose identity both rows share; a tablet
// of the second model is found in normal mode and asked to restart. The bootloader taken is the
// one that comes at that tablet's place, which gets its image; the waiting board is not erased.
TEST_F(WorkflowTest, TheBootloaderTakenIsAtThePlaceOfTheTabletWhoseRowWasTaken) {
  Start({kRowA, kRowB});
  SimTabletConfig waiting = TabletOf(0x3C01);
  waiting.startMode = SimMode::kBootloader;
  VirtualTablet& other = Plug(waiting);
  VirtualTablet& asked = Plug(TabletOf(0x3C02));
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  ASSERT_TRUE(RunUntilStatus(text::kBurnSuccess)) << window.Status();
  EXPECT_EQ(dialog->m_productIndex, 1);
  EXPECT_EQ(Erases(other), 0u);
  EXPECT_EQ(Erases(asked), 1u);
  ExpectFlashHoldsTheImage(asked);
}

TEST_F(WorkflowTest, SecondUpdateProgramsOnlyItsOwnImage) {
  Start({kRowA, kRowB});
  VirtualTablet& first = Plug(TabletOf(0x3C01));
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  ASSERT_TRUE(RunUntilStatus(text::kBurnSuccess));
  ASSERT_TRUE(first.WaitForMode(SimMode::kNormal, kLong));
  first.PullOut();
  window.PumpPending();  // what the removal posted (it posts before it returns)

  VirtualTablet& second = Plug(TabletOf(0x3C02));
  window.statuses.clear();
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  // The progress total shown while programming is the second image's line count.
  int maxTotal = 0;
  ASSERT_TRUE(window.RunUntil(
      [&] {
        window.FireTimer(kProgressTimerId);
        maxTotal = std::max(maxTotal, window.ProgressMax());
        return window.Status() == text::kBurnSuccess;
      },
      kLong));
  const size_t lines = ImageLineCount(2);
  ASSERT_NE(lines, ImageLineCount(0));
  EXPECT_EQ(maxTotal, static_cast<int>(lines & 0xFFFF));
  EXPECT_EQ(dialog->m_productIndex, 1);
  EXPECT_EQ(dialog->m_link.HexManager().m_hexLines.size(), lines);
  EXPECT_EQ(dialog->m_link.HexManager().m_totalRecords.load(), static_cast<int32_t>(lines));
  uint32_t records = 0;
  second.With([&](SimTablet& sim) { records = sim.Bootloader().Counters().recordsProgrammed; });
  EXPECT_LE(records, lines);
  ExpectFlashHoldsTheImage(second);
}

TEST_F(WorkflowTest, TabletPulledOutMidUpdateLeavesTheWindowUsable) {
  SimFaults faults;
  faults.unplugAtRecord = 300;
  Start({kRowA});
  Plug(SimTabletConfig(), faults);
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  ASSERT_TRUE(RunUntilStatus(text::kDeviceLost)) << window.Status();
  EXPECT_TRUE(window.IsItemEnabled(ctl::kOneKeyUpdate));
  EXPECT_EQ(dialog->m_updateActive, 0);

  // Plugged in again (a fresh tablet), the next press updates it.
  VirtualTablet& again = Plug();
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  ASSERT_TRUE(RunUntilStatus(text::kBurnSuccess)) << window.Status();
  ExpectFlashHoldsTheImage(again);
}

TEST_F(WorkflowTest, ProductWithoutImageIsNeverErased) {
  Start({"0x1A2B,0x3C03,2,0x1A2B,0x3CFF,-1"});
  VirtualTablet& tablet = Plug(TabletOf(0x3C03));
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  EXPECT_EQ(window.Status(), text::kNoImage);
  EXPECT_TRUE(window.IsItemEnabled(ctl::kOneKeyUpdate));
  // The READ_BOOT_INFO reply comes and goes; the outcome stays and nothing is erased.
  ASSERT_TRUE(
      window.RunUntil([&] { return window.Posted(WM_BOOT_RESPONSE, READ_BOOT_INFO) > 0; }, kLong));
  window.PumpPending();
  EXPECT_EQ(window.Status(), text::kNoImage);
  EXPECT_EQ(Frames(tablet, 2), 0u);
  EXPECT_EQ(Erases(tablet), 0u);
  EXPECT_EQ(dialog->m_updateActive, 0);
  EXPECT_FALSE(window.TimerStarted(kProgressTimerId));
}

TEST_F(WorkflowTest, NoImageOutcomeOutlastsASilentBootloader) {
  // The READ_BOOT_INFO of that connection is never answered: its give-up comes after the
  // outcome and must not replace it.
  SimFaults faults;
  faults.bootInfoSilent = true;
  Start({"0x1A2B,0x3C03,2,0x1A2B,0x3CFF,-1"});
  VirtualTablet& tablet = Plug(TabletOf(0x3C03), faults);
  dialog->m_link.SetTickSource(&ScaledTickCount);
  ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));
  EXPECT_EQ(window.Status(), text::kNoImage);
  ASSERT_TRUE(window.RunUntil([&] { return Frames(tablet, 1) > 0; }, kLong));
  SetTimeScale(1000);
  ASSERT_TRUE(window.RunUntil(
      [&] { return window.Posted(WM_BOOT_NO_RESPONSE, READ_BOOT_INFO) > 0; }, kLong));
  window.PumpPending();  // the give-up message is handled
  EXPECT_EQ(window.Status(), text::kNoImage);
  EXPECT_EQ(window.statuses.back(), text::kNoImage);
  EXPECT_TRUE(window.IsItemEnabled(ctl::kOneKeyUpdate));
  EXPECT_EQ(Erases(tablet), 0u);
}

// Replies handled directly, without a tablet.
class ReplyTest : public WorkflowTest {
 protected:
  void SetUp() override { Start({kRowA}); }
  void Reply(uintptr_t code, std::vector<uint8_t> data) {
    data.resize(QueuedWindow::kMinDataCopy, 0);
    EXPECT_EQ(dialog->OnBootResponse(code, reinterpret_cast<intptr_t>(data.data())), 1);
  }
};

TEST_F(ReplyTest, BootInfoJudgements) {
  struct Case {
    uint8_t data0;
    uint8_t data1;
    const char* text;
  };
  const Case cases[] = {
      {0x01, 0x02, text::kDeviceOk},         {0x01, 0x03, text::kDeviceNonsupport},
      {0x01, 0xFF, text::kDeviceOk},         {0x02, 0x00, text::kDeviceNonsupport},
      {0x01, 0x00, text::kDeviceOk},         {0x01, 0x80, text::kDeviceOk},
      {0x01, 0x7F, text::kDeviceNonsupport}, {0x00, 0x01, text::kDeviceNonsupport}};
  for (const Case& c : cases) {
    Reply(1, {c.data0, c.data1});
    EXPECT_EQ(window.Status(), c.text) << int{c.data0} << " " << int{c.data1};
  }
}

TEST_F(ReplyTest, ChecksumReplyIsLowByteFirst) {
  // A two-byte image whose checksum is 0x1234 (the range is rounded to four bytes, the rest
  // of them erased).
  uint8_t data[4] = {0, 0, 0xFF, 0xFF};
  for (uint32_t value = 0; value <= 0xFFFF; ++value) {
    data[0] = static_cast<uint8_t>(value >> 8);
    data[1] = static_cast<uint8_t>(value);
    if (CalculateCrc(data, 4) == 0x1234)
      break;
  }
  ASSERT_TRUE(dialog->m_link.LoadImage(
      {LinearLine(0x1D00), HexLine(0, 0, {data[0], data[1]}), ":00000001FF\n"}));
  uint32_t start = 0;
  uint32_t length = 0;
  uint16_t crc = 0;
  ASSERT_TRUE(dialog->m_link.VerifyImage(&start, &length, &crc));
  ASSERT_EQ(crc, 0x1234);

  Reply(4, {0x34, 0x12});
  EXPECT_EQ(window.Status(), text::kBurnSuccess);
  Reply(4, {0x12, 0x34});
  EXPECT_EQ(window.Status(), text::kVerificationFailed);
  EXPECT_TRUE(window.IsItemEnabled(ctl::kOneKeyUpdate));
}

TEST_F(ReplyTest, ImageTheHostCannotCheckNeverPasses) {
  // Only boot-flash records: no range, and a CRC of 0 that a reply of 00 00 would match.
  ASSERT_TRUE(
      dialog->m_link.LoadImage({LinearLine(0x1FC0), HexLine(0, 0, {1, 2, 3, 4}), ":00000001FF\n"}));
  Reply(4, {0x00, 0x00});
  EXPECT_EQ(window.Status(), text::kVerificationFailed);
}

TEST_F(ReplyTest, GiveUpTextsNameTheirCommand) {
  struct Case {
    uintptr_t code;
    const char* text;
  };
  const Case cases[] = {{1, text::kNoResponseReadBootInfo},
                        {2, text::kNoResponseEraseFlash},
                        {3, text::kNoResponseProgramFlash},
                        {4, text::kNoResponseReadCrc}};
  for (const Case& c : cases) {
    window.EnableItem(ctl::kOneKeyUpdate, false);
    EXPECT_EQ(dialog->OnBootNoResponse(c.code, 0), 1);
    EXPECT_EQ(window.Status(), c.text);
    EXPECT_TRUE(window.IsItemEnabled(ctl::kOneKeyUpdate));
  }
  const size_t before = window.statuses.size();
  dialog->OnBootNoResponse(5, 0);
  dialog->OnBootNoResponse(0, 0);
  EXPECT_EQ(window.statuses.size(), before);
}

TEST_F(ReplyTest, CommandRepliesChainOnlyDuringAnUpdate) {
  // Without an update, replies 2 and 3 issue nothing (the link stays without a command).
  Reply(2, {});
  Reply(3, {});
  int32_t done = -1;
  int32_t total = -1;
  dialog->m_link.GetProgress(&done, &total);
  EXPECT_EQ(done, -1);
  EXPECT_EQ(total, -1);
  EXPECT_TRUE(window.statuses.empty());
}
}  // namespace
