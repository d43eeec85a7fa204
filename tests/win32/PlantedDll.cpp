// A DLL planted beside a program under a system DLL's name (hid.dll, setupapi.dll, ...): when
// anything loads it, it leaves the file "<its own name>.loaded" beside itself, and does nothing
// else.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
      const std::wstring marker = std::wstring(path, length) + L".loaded";
      const HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    }
  }
  return TRUE;
}
