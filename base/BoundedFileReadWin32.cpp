/*
 * Reads a regular file whole into a string through Win32 calls, up to a limit. The path's
 * attributes, then the opened handle's type, then its stated size can each end the call early; the
 * loop reads only after that. The scoped handle closes the file on each return once it is open.
 */
#include <windows.h>

#include <algorithm>

#include "base/BoundedFileRead.h"
#include "base/WideTextWin32.h"

namespace {
class Handle {
 public:
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  ~Handle() {
    if (m_handle != INVALID_HANDLE_VALUE)
      CloseHandle(m_handle);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return m_handle; }

 private:
  HANDLE m_handle;
};
}  // namespace

FileReadFault ReadBoundedFile(const std::string& path, size_t maxBytes, std::string* content,
                              std::string* systemText) {
  content->clear();
  const std::wstring wide = widetext::Widen(path, widetext::kCodePageUtf8);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // CreateFileW without backup semantics fails on a directory, which would then be told as
  // kCannotOpen.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return FileReadFault::kDirectory;
  const Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    *systemText = widetext::SystemErrorText(GetLastError());
    return FileReadFault::kCannotOpen;
  }
  switch (GetFileType(file.get())) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_CHAR:
      return FileReadFault::kDevice;
    case FILE_TYPE_PIPE:
      return FileReadFault::kPipe;
    default:
      return FileReadFault::kNotRegularFile;
  }
  LARGE_INTEGER size;
  // A failed size query is passed over, since the loop enforces the limit itself.
  if (GetFileSizeEx(file.get(), &size) &&
      static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
    return FileReadFault::kTooLarge;
  }

  // The size said is only a hint: read until the end or one byte past the limit.
  char buffer[64 * 1024];
  while (content->size() <= maxBytes) {
    // With maxBytes 100000 the first read asks for 65536 bytes and, if filled, the next for 34465;
    // reaching 100001 ends the loop as kTooLarge.
    const size_t want = std::min(sizeof buffer, maxBytes + 1 - content->size());
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, static_cast<DWORD>(want), &got, nullptr)) {
      *systemText = widetext::SystemErrorText(GetLastError());
      content->clear();
      return FileReadFault::kReadFailed;
    }
    // A successful read of zero bytes is the end of the file.
    if (got == 0)
      return FileReadFault::kNone;
    content->append(buffer, got);
  }
  content->clear();
  return FileReadFault::kTooLarge;
}
