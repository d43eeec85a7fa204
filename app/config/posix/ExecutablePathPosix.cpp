/*
 * Finds the executable's folder by reading the link /proc/self/exe.
 */
#include <unistd.h>

#include <climits>

#include "app/config/ExecutablePath.h"

std::string ExecutableDirectory() {
  char path[PATH_MAX] = {};
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return std::string();
  // readlink writes no terminator, so its returned length marks the end.
  const std::string full(path, static_cast<size_t>(length));
  const size_t slash = full.rfind('/');
  return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}
