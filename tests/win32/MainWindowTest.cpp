// The real VarnBootLoader.exe under a display (Xvfb in the test run), driven through its own
// controls by another process: layout, keys, a one-key update of the simulated tablet, the
// help dialog and the start-up message box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuiProcess.h"

#include <commctrl.h>

namespace {
const char kTitle[] = "VARN  BootLoader(KT310 KT311)";
const char kProgram[] = "VarnBootLoader.exe";
const char kSimulate[] = "--simulate --zero-delay";
constexpr DWORD kWindowWaitMs = 60000;
// A generous bound for a whole simulated update on a loaded machine.
constexpr DWORD kUpdateWaitMs = 180000;

const std::vector<std::string>& FailureTexts() {
  static const std::vector<std::string> texts = {
      "The device is not support or config.ini is not right.",
      "The Device is nonsupport",
      "Verification failed",
      "No Response from the device. READ_BOOT_INFO Operation failed",
      "No Response from the device. ERASE_FLASH Operation failed",
      "No Response from the device. PROGRAM_FLASH Operation failed",
      "No Response from the device. READ_CRC Operation failed",
      "No firmware image for this device.",
  };
  return texts;
}

// Waits until the status line shows `wanted`; fails early on a failure text.
void WaitForStatus(HWND window, const std::string& wanted, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  std::string status;
  while (GetTickCount() - start < timeoutMs) {
    status = GuiProcess::ItemText(window, 1007);
    if (status == wanted)
      return;
    for (const std::string& failure : FailureTexts()) {
      ASSERT_NE(status, failure);
    }
    Sleep(100);
  }
  FAIL() << "status line still reads \"" << status << "\"";
}

bool WaitUntilGone(HWND window) {
  const DWORD start = GetTickCount();
  while (IsWindow(window) && GetTickCount() - start < 30000)
    Sleep(50);
  return !IsWindow(window);
}

void ExpectRect(const RECT& rect, int x, int y, int width, int height, const char* what) {
  EXPECT_EQ(rect.left, x) << what;
  EXPECT_EQ(rect.top, y) << what;
  EXPECT_EQ(rect.right - rect.left, width) << what;
  EXPECT_EQ(rect.bottom - rect.top, height) << what;
}

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program_.Started());
    window_ = program_.WaitForWindow("#32770", kTitle, kWindowWaitMs);
    ASSERT_NE(window_, nullptr) << "no window titled " << kTitle;
  }
  // Closes the window as its close box does; the program then ends normally.
  void CloseAndExpectExit() {
    PostMessageA(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(program_.WaitForExit(30000), 0);
  }

  GuiProcess program_{kProgram, kSimulate};
  HWND window_ = nullptr;
};

TEST_F(MainWindow, HasTheSpecifiedSizeLayoutAndLabels) {
  RECT outer;
  GetWindowRect(window_, &outer);
  ExpectRect(outer, 0, 0, 600, 130, "window");
  RECT client;
  GetClientRect(window_, &client);
  const int cx = client.right;
  ExpectRect(GuiProcess::ItemRect(window_, 1000), 0, 0, cx, 30, "progress bar");
  ExpectRect(GuiProcess::ItemRect(window_, 1007), 0, 35, cx, 30, "status line");
  ExpectRect(GuiProcess::ItemRect(window_, 1010), 10, 70, 120, 25, "OneKeyUpdate");
  ExpectRect(GuiProcess::ItemRect(window_, 1011), cx - 250, 70, 200, 25, "version label");
  ExpectRect(GuiProcess::ItemRect(window_, 1012), cx - 45, 70, 40, 25, "Help");

  const std::string version = GuiProcess::ItemText(window_, 1011);
  EXPECT_EQ(version.rfind("Ver:1.2.5(Build:", 0), 0u) << version;
  EXPECT_EQ(version.size(), 16u + 11u + 1u) << version;
  EXPECT_EQ(version.back(), ')');
  EXPECT_EQ(GuiProcess::ItemText(window_, 1010), "OneKeyUpdate");
  EXPECT_EQ(GuiProcess::ItemText(window_, 1012), "Help");
  EXPECT_EQ(GuiProcess::ItemText(window_, 1007), "");

  for (int hidden : {1001, 1002, 1003, 1004}) {
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(window_, hidden))) << hidden;
  }
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window_, 1002)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window_, 1004)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window_, 1010)));
  EXPECT_TRUE(GetWindowLongA(window_, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  CloseAndExpectExit();
}

TEST_F(MainWindow, EscapeAndEnterNeitherCloseNorPress) {
  const HWND button = GetDlgItem(window_, 1010);
  for (HWND target : {button, window_}) {
    for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
      PostMessageA(target, WM_KEYDOWN, key, 1);
      PostMessageA(target, WM_KEYUP, key, 0xC0000001);
    }
  }
  // Posted messages are handled in order: once the help dialog that a later message opens is
  // up, the keys have been handled, and nothing may have happened.
  PostMessageA(window_, WM_COMMAND, MAKEWPARAM(1012, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(window_, 1012)));
  const HWND help = program_.WaitForWindow("#32770", "Help", kWindowWaitMs);
  ASSERT_NE(help, nullptr);
  ASSERT_TRUE(IsWindow(window_));
  EXPECT_EQ(GuiProcess::ItemText(window_, 1007), "");
  EXPECT_TRUE(IsWindowEnabled(button));
  PostMessageA(help, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(WaitUntilGone(help));
  CloseAndExpectExit();
}

TEST_F(MainWindow, OneKeyUpdateBurnsTheSimulatedTablet) {
  const HWND button = GetDlgItem(window_, 1010);
  PostMessageA(button, BM_CLICK, 0, 0);
  WaitForStatus(window_, "Burn success.", kUpdateWaitMs);
  if (HasFatalFailure())
    return;

  // The timer keeps ticking: after RUN_APPLICATION the bar shows 1 of 1, a full bar.
  const HWND bar = GetDlgItem(window_, 1000);
  const DWORD start = GetTickCount();
  int position = -1;
  int top = -1;
  while (GetTickCount() - start < 30000) {
    position = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
    top = static_cast<int>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
    if (top > 0 && position == top)
      break;
    Sleep(100);
  }
  EXPECT_GT(top, 0);
  EXPECT_EQ(position, top);
  EXPECT_EQ(SendMessageA(bar, PBM_GETBARCOLOR, 0, 0), 0x0042FFFF) << "the light yellow bar";
  // And it is drawn so: the middle row of the full bar is light yellow, apart from the small
  // gaps between the chunks of a classic bar.
  const GuiProcess::Picture picture = GuiProcess::Capture(window_);
  RECT outer;
  RECT barRect;
  GetWindowRect(window_, &outer);
  GetWindowRect(bar, &barRect);
  const int y = (barRect.top + barRect.bottom) / 2 - outer.top;
  int yellow = 0;
  int sampled = 0;
  for (int x = barRect.left - outer.left + 4; x < barRect.right - outer.left - 4; ++x) {
    ++sampled;
    if (picture.At(x, y) == RGB(255, 255, 66))
      ++yellow;
  }
  EXPECT_GT(sampled, 0);
  EXPECT_GE(yellow * 4, sampled * 3)
      << "drawn colour in the middle: 0x" << std::hex
      << picture.At((barRect.left + barRect.right) / 2 - outer.left, y);
  EXPECT_TRUE(IsWindowEnabled(button));
  GuiProcess::SaveScreenshot(window_, "main-window");
  CloseAndExpectExit();
}

TEST_F(MainWindow, HelpShowsTheUsageTextAndKeepsItsDefaultKeys) {
  PostMessageA(GetDlgItem(window_, 1012), BM_CLICK, 0, 0);
  const HWND help = program_.WaitForWindow("#32770", "Help", kWindowWaitMs);
  ASSERT_NE(help, nullptr);
  // Narrow texts of this test are code page 936 bytes, as the program's.
  const std::string usage =
      "1.通过配置文件config.ini设置想要烧录的板子\r\n"
      "2.ListNum：是你的配置里面有几条配置列表\r\n"
      "3.规则：序号=正常模式下的Vid,Pid,mi(数据通道),烧录模式下的Vid,Pid,Mi\r\n"
      "4.在mi的情况下 对应MI的位置填 -1 表示不存在\r\n"
      "5.以上信息需要通过看bushound来看对应的数据端点";
  ASSERT_EQ(usage.size(), 246u) << "the test is not built for code page 936";
  const std::string shown = GuiProcess::ItemText(help, 1007);
  EXPECT_EQ(shown.size(), 246u);
  EXPECT_EQ(shown, usage);
  const std::vector<std::string> labels = GuiProcess::ChildTexts(help);
  EXPECT_NE(std::find(labels.begin(), labels.end(), std::string("使用说明：")), labels.end());
  EXPECT_FALSE(IsWindowEnabled(window_)) << "the help dialog runs modally";
  GuiProcess::SaveScreenshot(help, "help-dialog");

  // Esc ends the help dialog (and only it).
  PostMessageA(help, WM_KEYDOWN, VK_ESCAPE, 1);
  const DWORD start = GetTickCount();
  while (IsWindow(help) && GetTickCount() - start < 30000)
    Sleep(50);
  EXPECT_FALSE(IsWindow(help));
  ASSERT_TRUE(IsWindow(window_));
  CloseAndExpectExit();
}

// A window of this test process that lies over the program's window, in a colour the
// program never draws.
class CoverWindow {
 public:
  static constexpr COLORREF kColour = RGB(255, 0, 255);
  explicit CoverWindow(const RECT& rect) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hbrBackground = brush_;
    windowClass.lpszClassName = "VblTestCover";
    RegisterClassA(&windowClass);
    window_ = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "VblTestCover", "", WS_POPUP,
                              rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                              nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    ShowWindow(window_, SW_SHOWNOACTIVATE);
    UpdateWindow(window_);
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 500) {  // let it reach the display
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
      Sleep(20);
    }
  }
  ~CoverWindow() {
    DestroyWindow(window_);
    DeleteObject(brush_);
  }
  bool Shown() const { return window_ != nullptr && IsWindowVisible(window_); }

 private:
  HBRUSH brush_ = CreateSolidBrush(kColour);
  HWND window_ = nullptr;
};

TEST_F(MainWindow, PictureShowsTheWindowItselfWhenAnotherWindowLiesOverIt) {
  RECT outer;
  GetWindowRect(window_, &outer);
  CoverWindow cover(outer);
  ASSERT_TRUE(cover.Shown());
  const GuiProcess::Picture picture = GuiProcess::Capture(window_);
  ASSERT_EQ(picture.width, outer.right - outer.left);
  ASSERT_EQ(picture.height, outer.bottom - outer.top);
  int covered = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (picture.At(x, y) == CoverWindow::kColour)
        ++covered;
    }
  }
  EXPECT_EQ(covered, 0) << "pixels of the other window in the picture";
  // And it is the window's picture, not an empty one: the empty status line shows the
  // dialog's face colour.
  RECT status;
  GetWindowRect(GetDlgItem(window_, 1007), &status);
  EXPECT_EQ(picture.At((status.left + status.right) / 2 - outer.left,
                       (status.top + status.bottom) / 2 - outer.top),
            GetSysColor(COLOR_3DFACE));
  CloseAndExpectExit();
}

TEST(Search, TheStatusTextIsDrawnWhileTheSearchRuns) {
  // The simulated tablet is not a configured one: the handler searches for about 4 seconds.
  GuiProcess program(kProgram, "--simulate=1111:2222:0,1111:2223 --zero-delay");
  ASSERT_TRUE(program.Started());
  const HWND window = program.WaitForWindow("#32770", kTitle, kWindowWaitMs);
  ASSERT_NE(window, nullptr);
  GuiProcess::BringToTop(window);
  const HWND button = GetDlgItem(window, 1010);
  PostMessageA(button, BM_CLICK, 0, 0);
  Sleep(1500);  // inside the handler: the window takes up no message now
  const GuiProcess::Picture picture = GuiProcess::ReadScreen(window);
  const bool searching = !IsWindowEnabled(button);  // read without asking the window
  RECT outer;
  RECT status;
  GetWindowRect(window, &outer);
  GetWindowRect(GetDlgItem(window, 1007), &status);
  const COLORREF face = GetSysColor(COLOR_3DFACE);
  int drawn = 0;
  for (int y = status.top - outer.top; y < status.bottom - outer.top; ++y) {
    for (int x = status.left - outer.left; x < status.right - outer.left; ++x) {
      if (picture.At(x, y) != face)
        ++drawn;
    }
  }
  EXPECT_TRUE(searching);
  EXPECT_GT(drawn, 0) << "the status line shows no text while the search runs";
  EXPECT_EQ(GuiProcess::ItemText(window, 1007),  // answered once the handler has returned
            "The device is not support or config.ini is not right.");
  PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(program.WaitForExit(30000), 0);
}

TEST(StartUp, MissingConfigurationShowsTheMessageBoxAndEnds) {
  GuiProcess program(kProgram, "--config no-such-folder\\config.ini");
  ASSERT_TRUE(program.Started());
  const HWND box = program.WaitForWindow("#32770", "VarnBootLoader", kWindowWaitMs);
  ASSERT_NE(box, nullptr) << "no message box captioned with the program's name";
  const std::vector<std::string> texts = GuiProcess::ChildTexts(box);
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      std::string("配置文件config.ini不存在，请保持配置文件跟exe在同一路径下")),
            texts.end());
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program.WaitForExit(30000), 0);
}
}  // namespace
