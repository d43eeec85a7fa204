// The window on screens of 96, 144 and 192 DPI (wine's LogPixels, read by each program as it
// starts): at 96 the specified pixels exactly; at the others the layout scaled by DPI/96 and
// the window sized from its client area, so that every control, the bottom row included, is
// whole. Each is saved as a picture.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "GuiProcess.h"

namespace {
const char kTitle[] = "VARN  BootLoader(KT310 KT311)";
constexpr DWORD kWindowWaitMs = 60000;

// The screen's DPI for the programs started while the object lives; the setting before it
// comes back afterwards.
class LogPixels {
 public:
  explicit LogPixels(DWORD dpi) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &m_key,
                        nullptr) != ERROR_SUCCESS) {
      m_key = nullptr;
      return;
    }
    DWORD size = sizeof m_old;
    DWORD type = 0;
    m_had = RegQueryValueExW(m_key, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&m_old),
                             &size) == ERROR_SUCCESS &&
            type == REG_DWORD;
    m_set = RegSetValueExW(m_key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                           sizeof dpi) == ERROR_SUCCESS;
  }
  ~LogPixels() {
    if (m_key == nullptr)
      return;
    if (m_had) {
      RegSetValueExW(m_key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&m_old),
                     sizeof m_old);
    } else {
      RegDeleteValueW(m_key, L"LogPixels");
    }
    RegCloseKey(m_key);
  }
  LogPixels(const LogPixels&) = delete;
  LogPixels& operator=(const LogPixels&) = delete;
  bool Set() const { return m_set; }

 private:
  HKEY m_key = nullptr;
  DWORD m_old = 0;
  bool m_had = false;
  bool m_set = false;
};

// The frame of the main window's style at `dpi`: outer size less client size.
SIZE FrameAt(HWND window, int dpi) {
  using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  const auto adjust = reinterpret_cast<AdjustForDpiFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  RECT rect = {0, 0, 0, 0};
  if (adjust == nullptr ||
      !adjust(&rect, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
              static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)), static_cast<UINT>(dpi))) {
    return SIZE{-1, -1};
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void ExpectRect(const RECT& rect, int x, int y, int width, int height, const char* what) {
  // One pixel either way: the right-aligned controls are placed from the client width
  // brought back to 96 DPI.
  EXPECT_NEAR(rect.left, x, 1) << what;
  EXPECT_NEAR(rect.top, y, 1) << what;
  EXPECT_NEAR(rect.right - rect.left, width, 1) << what;
  EXPECT_NEAR(rect.bottom - rect.top, height, 1) << what;
}

class HighDpiWindow : public ::testing::TestWithParam<int> {};

TEST_P(HighDpiWindow, EveryControlIsWholeInTheScaledLayout) {
  const int dpi = GetParam();
  LogPixels setting(static_cast<DWORD>(dpi));
  ASSERT_TRUE(setting.Set());
  GuiProcess program("VarnBootLoader.exe", "--simulate --zero-delay");
  ASSERT_TRUE(program.Started());
  const HWND window = program.WaitForWindow("#32770", kTitle, kWindowWaitMs);
  ASSERT_NE(window, nullptr);

  RECT outer;
  RECT client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  const auto scaled = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
  if (dpi == 96) {
    ExpectRect(outer, 0, 0, 600, 130, "window");
  } else {
    // The client area that 600 x 130 gives at 96 DPI, scaled.
    const SIZE frame96 = FrameAt(window, 96);
    ASSERT_GT(frame96.cx, 0);
    EXPECT_NEAR(client.right, scaled(600 - frame96.cx), 1);
    EXPECT_NEAR(client.bottom, scaled(130 - frame96.cy), 1);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);
  }

  const int cx96 = MulDiv(client.right, 96, dpi);
  ExpectRect(GuiProcess::ItemRect(window, 1000), 0, 0, client.right, scaled(30), "progress bar");
  ExpectRect(GuiProcess::ItemRect(window, 1007), 0, scaled(35), client.right, scaled(30),
             "status line");
  ExpectRect(GuiProcess::ItemRect(window, 1010), scaled(10), scaled(70), scaled(120), scaled(25),
             "OneKeyUpdate");
  ExpectRect(GuiProcess::ItemRect(window, 1011), scaled(cx96 - 250), scaled(70), scaled(200),
             scaled(25), "version label");
  ExpectRect(GuiProcess::ItemRect(window, 1012), scaled(cx96 - 45), scaled(70), scaled(40),
             scaled(25), "Help");
  // Whole: each shown control lies inside the client area.
  for (int id : {1000, 1007, 1010, 1011, 1012}) {
    const RECT item = GuiProcess::ItemRect(window, id);
    EXPECT_GE(item.left, 0) << id;
    EXPECT_GE(item.top, 0) << id;
    EXPECT_LE(item.right, client.right) << id;
    EXPECT_LE(item.bottom, client.bottom) << id;
  }
  // And drawn so: in the picture, the button's lower edge is drawn, not the dialog's face.
  const GuiProcess::Picture picture = GuiProcess::Capture(window);
  RECT button;
  GetWindowRect(GetDlgItem(window, 1010), &button);
  const COLORREF edge =
      picture.At((button.left + button.right) / 2 - outer.left, button.bottom - 1 - outer.top);
  EXPECT_NE(edge, 0xFFFFFFFFu) << "the button's lower edge lies outside the window";
  EXPECT_NE(edge, GetSysColor(COLOR_3DFACE)) << "the button's lower edge is not drawn";
  GuiProcess::SaveScreenshot(window, "main-window-" + std::to_string(dpi) + "dpi");
  PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(program.WaitForExit(30000), 0);
}

INSTANTIATE_TEST_SUITE_P(LogPixels, HighDpiWindow, ::testing::Values(96, 144, 192),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "dpi";
                         });
}  // namespace
