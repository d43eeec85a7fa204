#include <windows.h>

#include "app/cli/history/HistoryFile.h"
#include "base/WideTextWin32.h"

namespace {
HANDLE HandleOf(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The writers' lock: one byte far beyond the end of any real file, so that it keeps writers
// apart and never denies a reader (--history, an editor) a byte of the records.
constexpr DWORD kMutexOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kMutexOffsetLow = 0xFFFFFFF0;

OVERLAPPED MutexRange() {
  OVERLAPPED range{};
  range.Offset = kMutexOffsetLow;
  range.OffsetHigh = kMutexOffsetHigh;
  return range;
}

// Opens `path` for appending, made when missing; INVALID_HANDLE_VALUE with the reason in `error`.
HANDLE OpenForAppending(const std::string& path, std::string* error) {
  // GENERIC_WRITE, which FlushFileBuffers needs; every record is still written at the file's end
  // (WriteAt below), under the lock. Read too: the last byte tells whether a writer left a line
  // unfinished. Shared with every other reader and writer, and with a rename (rotation).
  const HANDLE file = CreateFileW(widetext::Widen(path, widetext::kCodePageUtf8).c_str(),
                                  GENERIC_WRITE | FILE_READ_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = widetext::SystemErrorText(GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    *error = "not a regular file";
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// Whether `path` names the open file (not so once it was renamed away or deleted).
bool NamesOpenFile(const std::string& path, HANDLE open) {
  const HANDLE named =
      CreateFileW(widetext::Widen(path, widetext::kCodePageUtf8).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  const bool same = GetFileInformationByHandle(named, &a) && GetFileInformationByHandle(open, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  CloseHandle(named);
  return same;
}

LockAttempt TryLock(HANDLE file, std::string* why) {
  OVERLAPPED range = MutexRange();
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range))
    return LockAttempt::kTaken;
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
    return LockAttempt::kBusy;
  *why = widetext::SystemErrorText(error);
  return LockAttempt::kFailed;
}

// Gives the writers' lock back when it goes.
class Unlock {
 public:
  explicit Unlock(HANDLE file) : m_file(file) {}
  ~Unlock() {
    OVERLAPPED range = MutexRange();
    UnlockFileEx(m_file, 0, 1, 0, &range);
  }
  Unlock(const Unlock&) = delete;
  Unlock& operator=(const Unlock&) = delete;

 private:
  HANDLE m_file;
};

// Appends `line` under the lock at the file's end, ending first a line that a writer left
// unfinished.
bool AppendLocked(HANDLE file, const std::string& line, std::string* error) {
  std::string record = line;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    OVERLAPPED at{};
    const LONGLONG last = size.QuadPart - 1;
    at.Offset = static_cast<DWORD>(last & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(last >> 32);
    char byte = '\n';
    DWORD read = 0;
    if (ReadFile(file, &byte, 1, &read, &at) && read == 1 && byte != '\n')
      record.insert(record.begin(), '\n');
  }
  // Both offsets 0xFFFFFFFF: written at the end of the file as it is then, as with
  // FILE_APPEND_DATA alone.
  OVERLAPPED atEnd{};
  atEnd.Offset = 0xFFFFFFFF;
  atEnd.OffsetHigh = 0xFFFFFFFF;
  DWORD written = 0;
  if (!WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, &atEnd)) {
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
}  // namespace

HistoryFile::~HistoryFile() {
  if (m_handle != -1)
    CloseHandle(HandleOf(m_handle));
}

bool HistoryFile::Open(const std::string& path, std::string* error) {
  const HANDLE file = OpenForAppending(path, error);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  if (m_handle != -1)
    CloseHandle(HandleOf(m_handle));
  m_path = path;
  m_handle = reinterpret_cast<intptr_t>(file);
  return true;
}

bool HistoryFile::FollowPath(std::string* error) {
  if (NamesOpenFile(m_path, HandleOf(m_handle)))
    return true;
  std::string why;
  const HANDLE file = OpenForAppending(m_path, &why);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "it was moved or deleted, and cannot be made again: " + why;
    return false;
  }
  CloseHandle(HandleOf(m_handle));
  m_handle = reinterpret_cast<intptr_t>(file);
  return true;
}

bool HistoryFile::Append(const std::string& line, std::string* error) {
  if (m_handle == -1) {
    *error = "not open";
    return false;
  }
  // A rotation may rename the file at any moment: the path is looked at again once the lock is
  // held, and a file renamed meanwhile is left for the new one.
  for (int attempt = 0;; ++attempt) {
    if (!FollowPath(error))
      return false;
    const HANDLE file = HandleOf(m_handle);
    if (!WaitForHistoryLock([file](std::string* why) { return TryLock(file, why); }, m_lockWait,
                            error))
      return false;
    const Unlock unlock(file);
    if (attempt < 3 && !NamesOpenFile(m_path, file))
      continue;
    return AppendLocked(file, line, error);
  }
}

std::string DefaultHistoryPath(std::string* error, bool makeFolder) {
  wchar_t buffer[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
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
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
    return std::string();
  return widetext::Narrow(std::wstring(name, size), widetext::kCodePageUtf8);
}
