#include <windows.h>

#include "app/config/ExecutablePath.h"

std::string ExecutableDirectory() {
  char path[MAX_PATH] = {};  // 260 characters
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return std::string();
  const std::string full(path, length);
  const size_t slash = full.rfind('\\');
  return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}
