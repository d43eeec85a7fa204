#pragma once
// Reads the product list of config.ini.
#include <cstdint>
#include <string>
#include <vector>

#include "app/config/ProductEntry.h"

enum class ConfigStatus {
  kOk,
  kMissingFile,  // config.ini does not exist
  kIllFormed,    // ListNum absent, 0, negative or too large to be a list
};

// The largest ListNum taken; larger values are refused like ListNum=0.
constexpr int32_t kMaxProductCount = 1000;

// Automatic base (0x: hex, leading 0: octal, else decimal), leading blanks and a sign allowed,
// conversion up to the first non-digit, saturation at the 32-bit limits; no digit gives 0.
int32_t ParseProfileNumber(const std::string& text);
// Six comma-separated fields; missing ones give 0, text after a sixth comma is ignored.
ProductEntry ParseProductLine(const std::string& value);
// The config.ini to read: next to the executable (on Linux then in the user's and the system's
// configuration folders; see ConfigSearch.h). Empty when none is found.
std::string DefaultConfigPath();
// Reads ListNum and rows 1..ListNum of section Products. On any failure `rows` stays empty; an
// empty path is a missing file.
ConfigStatus LoadProductTable(const std::string& path, std::vector<ProductEntry>* rows);
