#pragma once
// Reading an initialisation file: sections in square brackets, key=value lines, section and key
// names compared without regard to case. The Windows profile functions on Windows; elsewhere a
// reader of our own with the same behaviour.
#include <cstddef>
#include <string>

namespace profile {
constexpr size_t kValueBufferSize = 256;  // values are cut to 255 characters

bool FileExists(const std::string& path);
// The key's value as a decimal number (sign and leading digits); `fallback` when absent.
int ReadInt(const std::string& section, const std::string& key, int fallback,
            const std::string& path);
// The key's value cut to 255 characters; `fallback` when absent.
std::string ReadString(const std::string& section, const std::string& key,
                       const std::string& fallback, const std::string& path);
}  // namespace profile
