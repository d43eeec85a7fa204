/*
 * Turns the numbered rows of config.ini into ProductEntry values. LoadProductTable checks the file
 * and ListNum, then reads the rows by number; ParseProductLine cuts each at its commas and
 * ParseProfileNumber converts the pieces. A piece that does not convert becomes 0, so kOk vouches
 * for the file and ListNum, not for what the rows hold.
 */
#include "app/config/ProductConfig.h"

#include <cctype>
#include <cstdint>

#include "app/config/ConfigSearch.h"
#include "app/config/Profile.h"

namespace {
int DigitIn(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9')
    value = c - '0';
  if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  // A digit too large for the base gives -1 like any other character, so "018" ends at the 8 and
  // gives 1.
  return value < base ? value : -1;
}

std::string Field(const std::string& value, int index) {
  size_t begin = 0;
  for (int i = 0; i < index; ++i) {
    const size_t comma = value.find(',', begin);
    if (comma == std::string::npos)
      return std::string();
    begin = comma + 1;
  }
  const size_t end = value.find(',', begin);
  return value.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}
}  // namespace

int32_t ParseProfileNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  // The prefix counts only with a hex digit behind it: "0x1F" gives 31, but "0xg" takes the octal
  // branch, reads the 0 and stops at the x.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      i + 2 < text.size() && DigitIn(text[i + 2], 16) >= 0) {
    base = 16;
    i += 2;
  } else if (i < text.size() && text[i] == '0') {
    base = 8;
  }
  constexpr uint64_t kLimit = uint64_t{INT32_MAX} + 1;  // magnitude of INT32_MIN
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitIn(text[i], base);
    if (digit < 0)
      break;
    // Cannot overflow: magnitude is at most 2^31 + 1 here and the base at most 16.
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (magnitude > kLimit)
      magnitude = kLimit + 1;  // saturated; keeps the loop bounded
  }
  if (negative) {
    // INT32_MIN is returned directly because its magnitude, 2147483648, does not fit an int32_t
    // that could then be negated.
    return magnitude >= kLimit ? INT32_MIN : -static_cast<int32_t>(magnitude);
  }
  return magnitude > uint64_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(magnitude);
}

ProductEntry ParseProductLine(const std::string& value) {
  ProductEntry row{};
  int32_t* fields[] = {&row.normalVid, &row.normalPid, &row.normalMi,
                       &row.bootVid,   &row.bootPid,   &row.bootMi};
  for (int i = 0; i < 6; ++i) {
    *fields[i] = ParseProfileNumber(Field(value, i));
  }
  return row;
}

std::string DefaultConfigPath() {
  return FindConfig(CurrentConfigPlaces());
}

ConfigStatus LoadProductTable(const std::string& path, std::vector<ProductEntry>* rows) {
  rows->clear();
  if (path.empty() || !profile::FileExists(path)) {
    return ConfigStatus::kMissingFile;
  }
  const int count = profile::ReadInt("Products", "ListNum", 0, path);
  if (count <= 0 || count > kMaxProductCount) {
    return ConfigStatus::kIllFormed;
  }
  rows->reserve(static_cast<size_t>(count));
  for (int k = 1; k <= count; ++k) {
    // An absent key reads as empty and still adds a row of zeros, so row k stays at index k - 1.
    const std::string value = profile::ReadString("Products", std::to_string(k), "", path);
    rows->push_back(ParseProductLine(value));
  }
  return ConfigStatus::kOk;
}
