#pragma once
// The text of an initialisation file, whatever encoding its editor saved it in.
#include <string>

namespace profile {
// The file's bytes as UTF-8 text, taken as the Windows profile functions take them: UTF-16
// (little- or big-endian) when the file begins with its byte-order mark, UTF-8 without its
// mark when it begins with one, and the bytes as they are otherwise. Malformed UTF-16 (a lone
// surrogate, an odd last byte) gives U+FFFD.
std::string ProfileTextAsUtf8(const std::string& bytes);
// `text` without the white space at its ends, as the profile functions read keys and values.
std::string Trim(const std::string& text);
}  // namespace profile
