#pragma once
// Reading an initialisation file: sections in square brackets, key=value lines, section and key
// names compared without regard to case. The Windows profile functions on Windows; elsewhere a
// reader of our own with the same behaviour.
#include <cstddef>
#include <string>

namespace profile {
constexpr size_t kValueBufferSize = 256;  // values are cut to 255 characters
// Our own reader reads no more of a file than this; a longer one cannot be read.
constexpr size_t kMaxFileSize = size_t{1} << 20;

bool FileExists(const std::string& path);
// Whether the file can be read whole: `why` (may be null) gets the reason when not, in English
// (a directory, a device, a file too long, or the system's text for a failed open or read).
bool CanRead(const std::string& path, std::string* why);
// The key's value as a decimal number (sign and leading digits); `fallback` when absent.
int ReadInt(const std::string& section, const std::string& key, int fallback,
            const std::string& path);
// The key's value cut to 255 characters; `fallback` when absent.
std::string ReadString(const std::string& section, const std::string& key,
                       const std::string& fallback, const std::string& path);
}  // namespace profile
