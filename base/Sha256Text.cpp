/*
 * Checks that a text is 64 hexadecimal digits and lowers their case.
 */
#include <cctype>

#include "base/Sha256.h"

std::string NormalizeSha256Hex(const std::string& text) {
  if (text.size() != 64)
    return std::string();
  std::string lower;
  lower.reserve(text.size());
  for (const char c : text) {
    // The cast matters: a negative char is undefined for these functions.
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      return std::string();
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}
