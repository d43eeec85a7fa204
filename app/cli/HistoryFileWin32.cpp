/*
 * Keeps a history file on Windows, and finds its default path and the host name. Open stores the
 * handle as an integer in m_handle, where -1 means not open: Append refuses that value and the
 * destructor skips it. An append holds an exclusive lock while it looks at the last byte, writes
 * the record and flushes it, so programs that take the same lock cannot get in between. Paths and
 * names are UTF-8 for callers and wide text for the system calls.
 */
#include <windows.h>

#include "app/cli/HistoryFile.h"
#include "base/WideTextWin32.h"

namespace {
HANDLE HandleOf(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Holds the file's lock (shared by every program appending to it) while it lives.
class FileLock {
 public:
  explicit FileLock(HANDLE file) : m_file(file) {
    // The range starts at the zero offset in m_range and has the greatest length, so it also
    // covers bytes appended past the present end.
    m_locked = LockFileEx(m_file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &m_range) != 0;
  }
  ~FileLock() {
    if (m_locked)
      UnlockFileEx(m_file, 0, MAXDWORD, MAXDWORD, &m_range);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  HANDLE m_file;
  OVERLAPPED m_range{};
  bool m_locked = false;
};
}  // namespace

HistoryFile::~HistoryFile() {
  if (m_handle != -1)
    CloseHandle(HandleOf(m_handle));
}

bool HistoryFile::Open(const std::string& path, std::string* error) {
  // Append access alone: every write goes to the file's end, whatever other writers did.
  const HANDLE file = CreateFileW(widetext::Widen(path, widetext::kCodePageUtf8).c_str(),
                                  FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = widetext::SystemErrorText(GetLastError());
    return false;
  }
  // CreateFileW opens pipes and consoles by name too, and these have no last byte to look at.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    *error = "not a regular file";
    return false;
  }
  m_handle = reinterpret_cast<intptr_t>(file);
  return true;
}

bool HistoryFile::Append(const std::string& line, std::string* error) {
  const HANDLE file = HandleOf(m_handle);
  if (m_handle == -1) {
    *error = "not open";
    return false;
  }
  FileLock lock(file);
  // A line that a writer left unfinished is ended first, in the same write.
  std::string record = line;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    OVERLAPPED at{};
    const LONGLONG last = size.QuadPart - 1;
    // The 64-bit offset is split over two fields: a last of 4294967296 gives Offset 0 and
    // OffsetHigh 1. The read may move the file position, but a write with append access does not
    // use it.
    at.Offset = static_cast<DWORD>(last & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(last >> 32);
    char byte = '\n';
    DWORD read = 0;
    if (ReadFile(file, &byte, 1, &read, &at) && read == 1 && byte != '\n')
      record.insert(record.begin(), '\n');
  }
  DWORD written = 0;
  if (!WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr)) {
    *error = widetext::SystemErrorText(GetLastError());
    return false;
  }
  if (written != record.size()) {
    *error = "only " + std::to_string(written) + " of " + std::to_string(record.size()) +
             " bytes written (is the disk full?)";
    return false;
  }
  if (!FlushFileBuffers(file)) {
    *error = "not flushed to disk: " + widetext::SystemErrorText(GetLastError());
    return false;
  }
  return true;
}

std::string DefaultHistoryPath(std::string* error, bool makeFolder) {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
  // Zero means no value was read; MAX_PATH or more is the size needed, and then the buffer does
  // not hold the text.
  if (length == 0 || length >= MAX_PATH) {
    *error = "LOCALAPPDATA is not set";
    return std::string();
  }
  const std::wstring folder = std::wstring(buffer, length) + L"\\VarnBootLoader";
  if (makeFolder && !CreateDirectoryW(folder.c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    *error = widetext::Narrow(folder, widetext::kCodePageUtf8) + ": " +
             widetext::SystemErrorText(GetLastError());
    return std::string();
  }
  return widetext::Narrow(folder + L"\\history.jsonl", widetext::kCodePageUtf8);
}

std::string HostName() {
  wchar_t name[256] = {};
  DWORD size = 256;
  // On success size is the length without the terminating zero, as the wstring below needs.
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
    return std::string();
  return widetext::Narrow(std::wstring(name, size), widetext::kCodePageUtf8);
}
