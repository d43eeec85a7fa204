#include "imagelib/ScrambleBytes.h"

#include <array>
#include <cstdlib>

namespace {
// Reads the same bit-reversed, which keeps the mapping an involution; of the masks that do, one
// under which no character of upper-case hex text maps to a character of hex text.
constexpr unsigned char kMask = 0x42;

constexpr std::array<unsigned char, 256> MakeTable() {
  std::array<unsigned char, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    unsigned reversed = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (value & (1u << bit)) {
        reversed |= 0x80u >> bit;
      }
    }
    table[value] = static_cast<unsigned char>(reversed ^ kMask);
  }
  return table;
}

constexpr std::array<unsigned char, 256> kTable = MakeTable();
}  // namespace

bool ScrambleBytes(const unsigned char* source, uint32_t length, unsigned char** buffer,
                   uint32_t* outLength) {
  auto* out = static_cast<unsigned char*>(std::malloc(length > 0 ? length : 1));
  if (out == nullptr) {
    return false;
  }
  for (uint32_t i = 0; i < length; ++i) {
    out[i] = kTable[source[i]];
  }
  *buffer = out;
  *outLength = length;
  return true;
}
