// VarnBootLoader.exe --help started without standard handles (as from Explorer or a shortcut):
// the usage in a message box.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "GuiProcess.h"

namespace {
// Travels through the LPARAM of EnumWindows: the caller sets processId and a null found, and
// MatchBox fills found on a match, so null afterwards means no such box.
struct BoxSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<BoxSearch*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  // Class #32770 is that of system dialogs, message boxes included. The caption is read last, only
  // for visible dialogs of the wanted process; the FALSE below then ends the enumeration at the
  // first match.
  if (owner != search->processId || !IsWindowVisible(window) || std::string(name) != "#32770" ||
      GuiProcess::WindowText(window) != "VarnBootLoader") {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

// The program in the test program's folder, with no standard input, output or error.
class ProgramWithoutConsole {
 public:
  explicit ProgramWithoutConsole(const std::string& arguments) {
    char path[MAX_PATH] = {};
    // A truncated path returns MAX_PATH itself and is treated as empty, like the 0 of a failure.
    // Otherwise the cut keeps the separator: C:\t\a.exe gives C:\t\.
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length < MAX_PATH ? length : 0);
    folder = folder.substr(0, folder.find_last_of("\\/") + 1);
    std::string commandLine = "\"" + folder + "VarnBootLoader.exe\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;  // all three null
    // Handle inheritance must be TRUE with STARTF_USESTDHANDLES, and DETACHED_PROCESS keeps the
    // child from getting the test's console.
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                        folder.c_str(), &startup, &m_process)) {
      m_process = {};
    }
  }
  ~ProgramWithoutConsole() {
    if (m_process.hProcess == nullptr)
      return;
    // A program still running, as after a failed ASSERT, is ended so that its box does not stay on
    // the screen.
    if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
      TerminateProcess(m_process.hProcess, 1);
    CloseHandle(m_process.hThread);
    CloseHandle(m_process.hProcess);
  }
  ProgramWithoutConsole(const ProgramWithoutConsole&) = delete;
  ProgramWithoutConsole& operator=(const ProgramWithoutConsole&) = delete;

  bool Started() const { return m_process.hProcess != nullptr; }
  // Looks at least once, even with a timeout of 0, then about every 50 ms. The unsigned
  // subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  HWND WaitForBox(DWORD timeoutMs) const {
    const DWORD start = GetTickCount();
    do {
      BoxSearch search{m_process.dwProcessId, nullptr};
      EnumWindows(&MatchBox, reinterpret_cast<LPARAM>(&search));
      if (search.found != nullptr)
        return search.found;
      Sleep(50);
    } while (GetTickCount() - start < timeoutMs);
    return nullptr;
  }
  int WaitForExit(DWORD timeoutMs) const {
    if (WaitForSingleObject(m_process.hProcess, timeoutMs) != WAIT_OBJECT_0)
      return -1;
    DWORD code = 0;
    GetExitCodeProcess(m_process.hProcess, &code);
    return static_cast<int>(code);
  }

 private:
  PROCESS_INFORMATION m_process = {};
};

TEST(HelpMessageBox, PlainLinesInABoxThatFitsTheScreen) {
  ProgramWithoutConsole program("--help");
  ASSERT_TRUE(program.Started());
  const HWND box = program.WaitForBox(60000);
  ASSERT_NE(box, nullptr) << "no message box captioned with the program's name";
  RECT rect = {};
  GetWindowRect(box, &rect);
  EXPECT_GE(rect.top, 0);
  EXPECT_LE(rect.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_LE(rect.right, GetSystemMetrics(SM_CXSCREEN));
  std::string usage;
  // Without a child text holding --config, usage stays empty and the --simulate check below fails.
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
    // Indentation is allowed, so the search starts at the first non-blank: in "  --list  x" that
    // is index 2, and the pair of blanks at 8 fails the check.
    const size_t text = line.find_first_not_of(' ');
    if (text != std::string::npos) {
      EXPECT_EQ(line.find("  ", text), std::string::npos) << line;
    }
    start = end + 1;
  }
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program.WaitForExit(30000), 0);
}
}  // namespace
