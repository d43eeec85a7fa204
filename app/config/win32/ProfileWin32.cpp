#include <windows.h>

#include "app/config/Profile.h"

namespace profile {

bool FileExists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes) != 0;
}

int ReadInt(const std::string& section, const std::string& key, int fallback,
            const std::string& path) {
  return static_cast<int>(
      GetPrivateProfileIntA(section.c_str(), key.c_str(), fallback, path.c_str()));
}

std::string ReadString(const std::string& section, const std::string& key,
                       const std::string& fallback, const std::string& path) {
  char buffer[kValueBufferSize] = {};
  GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), buffer, sizeof buffer,
                           path.c_str());
  return buffer;
}

}  // namespace profile
