/*
 * Gives a test a folder of its own under the temporary path, copies files into it from the test
 * program's folder, runs programs there and waits for their windows or their exit. Folder paths
 * end in a separator, as file names are appended to them directly. A StartedProgram should be
 * destroyed before its ProgramFolder, since the file of a running program cannot be deleted;
 * declaring it after the folder gives that order. Window searches use EnumWindows callbacks that
 * get their state through the LPARAM.
 */
#include "ProgramFolder.h"

#include <vector>

namespace {
std::wstring TestProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring full(path, length < MAX_PATH ? length : 0);
  return full.substr(0, full.find_last_of(L"\\/") + 1);
}

// Contents go first because RemoveDirectoryW takes only an empty folder, and the search is closed
// before that call since an open search handle can hold the folder. For a missing folder both the
// search and the removal just fail.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // Following these two entries would recurse into the same folder or its parent.
      if (name == L"." || name == L"..")
        continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(folder + name + L"\\");
      else
        DeleteFileW((folder + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

struct WindowSearch {
  DWORD processId;
  const std::wstring* caption;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<WindowSearch*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window) ||
      WideText(window) != *search->caption) {
    return TRUE;
  }
  search->found = window;
  return FALSE;
}

BOOL CALLBACK CloseWindowOf(HWND window, LPARAM lParam) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(lParam))
    PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

BOOL CALLBACK JoinText(HWND window, LPARAM lParam) {
  *reinterpret_cast<std::wstring*>(lParam) += WideText(window) + L"\n";
  return TRUE;
}
}  // namespace

ProgramFolder::ProgramFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH] = {};
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  if (length == 0 || length >= MAX_PATH)
    return;
  m_path = std::wstring(temp, length) + name + L"\\";
  RemoveTree(m_path);  // left over from an earlier run that did not end
  // Fails when the old folder could not be removed, so success means a fresh, empty folder, and
  // the destructor removes only a folder made here.
  m_made = CreateDirectoryW(m_path.c_str(), nullptr) != 0;
}

ProgramFolder::~ProgramFolder() {
  if (m_made)
    RemoveTree(m_path);
}

// An empty `as` keeps the file's own name without its subfolder: planted\planted.dll becomes
// planted.dll, and a name with no backslash stays whole because npos + 1 is 0.
bool ProgramFolder::CopyIn(const std::wstring& file, const std::wstring& as) {
  const std::wstring target =
      m_path + (as.empty() ? file.substr(file.find_last_of(L'\\') + 1) : as);
  return CopyFileW((TestProgramFolder() + file).c_str(), target.c_str(), FALSE) != 0;
}

bool ProgramFolder::Holds(const std::wstring& file) const {
  return GetFileAttributesW((m_path + file).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool ProgramFolder::Remove(const std::wstring& file) {
  return DeleteFileW((m_path + file).c_str()) != 0;
}

StartedProgram::StartedProgram(const ProgramFolder& folder, const std::wstring& program,
                               const std::wstring& arguments) {
  std::wstring commandLine = L"\"" + folder.Path() + program + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                      folder.Path().c_str(), &startup, &m_process)) {
    m_process = {};
  }
}

StartedProgram::~StartedProgram() {
  if (!Started())
    return;
  if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
    // WM_CLOSE to its top-level windows gives the program up to 30 seconds to end normally.
    // TerminateProcess returns before the process is gone, so the second wait gives it time to
    // release its files.
    EnumWindows(&CloseWindowOf, static_cast<LPARAM>(m_process.dwProcessId));
    if (WaitForSingleObject(m_process.hProcess, 30000) != WAIT_OBJECT_0) {
      TerminateProcess(m_process.hProcess, 99);
      WaitForSingleObject(m_process.hProcess, 10000);
    }
  }
  CloseHandle(m_process.hThread);
  CloseHandle(m_process.hProcess);
}

int StartedProgram::WaitForExit(DWORD timeoutMs) {
  if (WaitForSingleObject(m_process.hProcess, timeoutMs) != WAIT_OBJECT_0)
    return -1;
  DWORD code = 0;
  GetExitCodeProcess(m_process.hProcess, &code);
  return static_cast<int>(code);
}

HWND StartedProgram::WaitForWindow(const std::wstring& caption, DWORD timeoutMs) const {
  const DWORD start = GetTickCount();
  do {
    WindowSearch search{m_process.dwProcessId, &caption, nullptr};
    EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr)
      return search.found;
    Sleep(50);
  } while (GetTickCount() - start < timeoutMs);
  return nullptr;
}

std::wstring WideText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One more than the length, for the terminating null; an empty caption still gets a buffer of
  // one element.
  std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(window, text.data(), length + 1);
  return text.data();
}

std::wstring ChildTextsJoined(HWND window) {
  std::wstring texts;
  EnumChildWindows(window, &JoinText, reinterpret_cast<LPARAM>(&texts));
  return texts;
}
