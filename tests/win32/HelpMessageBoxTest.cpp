// VarnBootLoader.exe --help started without a console: the usage in a message box.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "GuiProcess.h"

namespace {
TEST(HelpMessageBox, PlainLinesInABoxThatFitsTheScreen) {
  GuiProcess program("VarnBootLoader.exe", "--help");
  ASSERT_TRUE(program.Started());
  const HWND box = program.WaitForWindow("#32770", "VarnBootLoader", 60000);
  ASSERT_NE(box, nullptr) << "no message box captioned with the program's name";
  RECT rect = {};
  GetWindowRect(box, &rect);
  EXPECT_GE(rect.top, 0);
  EXPECT_LE(rect.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_LE(rect.right, GetSystemMetrics(SM_CXSCREEN));
  std::string usage;
  for (const std::string& text : GuiProcess::ChildTexts(box)) {
    if (text.find("--config") != std::string::npos)
      usage = text;
  }
  EXPECT_NE(usage.find("--simulate[="), std::string::npos) << usage;
  EXPECT_EQ(usage.find("--quiet"), std::string::npos) << usage;
  // No columns padded with blanks: they fall apart in the box's proportional font.
  size_t start = 0;
  while (start < usage.size()) {
    size_t end = usage.find('\n', start);
    if (end == std::string::npos)
      end = usage.size();
    const std::string line = usage.substr(start, end - start);
    const size_t text = line.find_first_not_of(' ');
    if (text != std::string::npos) {
      EXPECT_EQ(line.find("  ", text), std::string::npos) << line;
    }
    start = end + 1;
  }
  GuiProcess::SaveScreenshot(box, "help-message-box");
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program.WaitForExit(30000), 0);
}
}  // namespace
