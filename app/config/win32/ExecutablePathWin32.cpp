#include <windows.h>

#include "app/config/ExecutablePath.h"
#include "base/WideTextWin32.h"

// Taken through the wide function and kept as UTF-8, the program's encoding of paths: a
// folder name that the system's ANSI code page cannot hold stays whole.
std::string ExecutableDirectory() {
  wchar_t path[MAX_PATH] = {};  // 260 characters
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return std::string();
  const std::wstring full(path, length);
  const size_t slash = full.rfind(L'\\');
  if (slash == std::wstring::npos)
    return std::string();
  return widetext::Narrow(full.substr(0, slash + 1), widetext::kCodePageUtf8);
}
