#pragma once
// Firmware releases as people write them ("1.01") and as USB carries them (bcdDevice 0x0101).
#include <cstdint>
#include <string>
#include <vector>

// "X.YY" (one or two digits, a dot, two digits) to its bcdDevice; false for anything else.
bool ParseReleaseText(const std::string& text, uint16_t* release);
// A comma-separated list of them; false (and `releases` untouched) when one is malformed.
bool ParseReleaseList(const std::string& text, std::vector<uint16_t>* releases);
// A comma-separated list of USB serial numbers: each 1 to 30 printable ASCII characters
// without spaces; false (and `serials` untouched) otherwise.
bool ParseSerialList(const std::string& text, std::vector<std::string>* serials);
