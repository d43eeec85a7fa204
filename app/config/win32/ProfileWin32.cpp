#include <windows.h>

#include "app/config/Profile.h"
#include "base/WideTextWin32.h"

// Paths are UTF-8 inside the program; the wide profile functions take any folder name and
// read the file as the ANSI ones would.
namespace profile {
namespace {
std::wstring Wide(const std::string& text) {
  return widetext::Widen(text, widetext::kCodePageUtf8);
}
}  // namespace

bool FileExists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  return GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &attributes) != 0;
}

int ReadInt(const std::string& section, const std::string& key, int fallback,
            const std::string& path) {
  return static_cast<int>(GetPrivateProfileIntW(Wide(section).c_str(), Wide(key).c_str(), fallback,
                                                Wide(path).c_str()));
}

std::string ReadString(const std::string& section, const std::string& key,
                       const std::string& fallback, const std::string& path) {
  wchar_t buffer[kValueBufferSize] = {};
  GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(fallback).c_str(), buffer,
                           kValueBufferSize, Wide(path).c_str());
  return widetext::Narrow(buffer, widetext::kCodePageUtf8);
}

}  // namespace profile
