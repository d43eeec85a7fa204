// The installer's removal step for config.ini: deletes the file named by the first argument
// when its bytes are still those of the config.ini this package installed, and keeps it when
// it was edited. The installer runs it from its Binary table before it removes files, also
// when an upgrade removes the older version. Exit status: 0 deleted, 1 kept (edited or
// unreadable), 2 absent or no argument, 3 delete failed.
#include <windows.h>

#include <shellapi.h>

#include <cstring>

#include "ShippedConfig.h"

namespace {

// Whether the file holds exactly the shipped bytes; false when it cannot be read.
bool HoldsShippedConfig(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  // One byte more than the shipped file: a longer file shows itself as such.
  static unsigned char bytes[sizeof kShippedConfig + 1];
  DWORD length = 0;
  bool ok = true;
  while (ok && length < sizeof bytes) {
    DWORD got = 0;
    ok = ReadFile(file, bytes + length, sizeof bytes - length, &got, nullptr) != 0;
    if (got == 0)
      break;
    length += got;
  }
  CloseHandle(file);
  return ok && length == sizeof kShippedConfig && std::memcmp(bytes, kShippedConfig, length) == 0;
}

int RemoveIfShipped(const wchar_t* path) {
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
    return 2;
  if (!HoldsShippedConfig(path))
    return 1;
  return DeleteFileW(path) ? 0 : 3;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2)
    return 2;
  int status = RemoveIfShipped(argv[1]);
  LocalFree(argv);
  return status;
}
