#include "base/SystemLibraryWin32.h"

#include <string>

namespace {
// Both are bound at run time: systems before Windows 8 have them only with update KB2533623.
using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD flags);
constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

FARPROC Kernel32Function(const char* name) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel != nullptr ? GetProcAddress(kernel, name) : nullptr;
}
}  // namespace

void RestrictDllSearch() {
  // GetProcAddress returns a generic procedure; the cast to the real signature goes through
  // an object pointer.
  const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(Kernel32Function("SetDefaultDllDirectories")));
  if (setDefault != nullptr && setDefault(kSearchSystem32))
    return;
  // Without it, at least the current folder leaves the search (Microsoft's advice for such
  // systems); the system DLLs below are then loaded by their full path.
  SetDllDirectoryW(L"");
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  const HMODULE module = LoadLibraryExW(name, nullptr, kSearchSystem32);
  if (module != nullptr || GetLastError() != ERROR_INVALID_PARAMETER)
    return module;
  // The flag is unknown to this system: the full path of the file in the system folder.
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return nullptr;
  const std::wstring path = std::wstring(folder, length) + L"\\" + name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
