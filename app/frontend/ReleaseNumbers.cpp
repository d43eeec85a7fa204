/*
 * Turns comma-separated text into release numbers or serial strings, filling a local vector first
 * so that the caller's is assigned only after every part has passed.
 */
#include "app/frontend/ReleaseNumbers.h"

namespace {
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // After the last comma the count is huge and substr stops at the end; empty parts are kept, so
    // "a," gives "a" and "".
    parts.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos)
      return parts;
    start = comma + 1;
  }
}
}  // namespace

bool ParseReleaseText(const std::string& text, uint16_t* release) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos || dot < 1 || dot > 2 || text.size() != dot + 3)
    return false;
  unsigned value = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == dot)
      continue;
    if (!IsDigit(text[i]))
      return false;
    // Each digit fills four bits, so "10.23" becomes 0x1023; the length check admits at most four
    // digits, which fit 16 bits.
    value = value << 4 | static_cast<unsigned>(text[i] - '0');
  }
  *release = static_cast<uint16_t>(value);
  return true;
}

bool ParseReleaseList(const std::string& text, std::vector<uint16_t>* releases) {
  std::vector<uint16_t> parsed;
  for (const std::string& part : SplitAtCommas(text)) {
    uint16_t release = 0;
    if (!ParseReleaseText(part, &release))
      return false;
    parsed.push_back(release);
  }
  *releases = parsed;
  return true;
}

bool ParseSerialList(const std::string& text, std::vector<std::string>* serials) {
  std::vector<std::string> parsed = SplitAtCommas(text);
  for (const std::string& serial : parsed) {
    if (serial.empty() || serial.size() > 30)
      return false;
    for (const char c : serial) {
      // Bytes above 0x7F fail whether char is signed (negative) or unsigned (above '~').
      if (c <= ' ' || c > '~')
        return false;
    }
  }
  *serials = parsed;
  return true;
}
