/*
 * Decodes an image's HEX lines, lays them into a buffer of 0xFF and compares that buffer with a
 * flash obtained elsewhere. ParseRecord turns a line into checked bytes for PaintExpectedFlash,
 * which keeps the address bases from line to line, so the lines must come in file order. None of
 * it goes through SimBootloader or SimFlash.
 */
#include "sim/ExpectedFlash.h"

#include <cstdio>

#include "hex/HexText.h"

namespace {
bool ParseRecord(const std::string& line, std::vector<uint8_t>* bytes) {
  size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
    --end;
  // The shortest record is a colon and five bytes (count, two address bytes, type, checksum), such
  // as :00000001FF with its 11 characters.
  if (end < 11 || line[0] != ':' || (end - 1) % 2 != 0)
    return false;
  bytes->clear();
  uint8_t sum = 0;
  for (size_t i = 1; i < end; i += 2) {
    const int hi = HexDigitValue(line[i]);
    const int lo = HexDigitValue(line[i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    bytes->push_back(static_cast<uint8_t>(hi * 16 + lo));
    sum = static_cast<uint8_t>(sum + bytes->back());
  }
  // The checksum byte brings the sum to 0 modulo 256: 02 00 00 04 9D 00 5D adds up to 0x100, and
  // its 7 bytes are the count 2 plus 5.
  return sum == 0 && bytes->size() == static_cast<size_t>((*bytes)[0]) + 5;
}
}  // namespace

bool PaintExpectedFlash(const std::vector<std::string>& lines, uint32_t base, uint32_t size,
                        std::vector<uint8_t>* flash) {
  constexpr uint32_t kBootFlash = 0x9FC00000u;
  flash->assign(size, 0xFF);
  uint32_t linear = 0;
  uint32_t segment = 0;
  std::vector<uint8_t> r;
  for (const std::string& line : lines) {
    if (!ParseRecord(line, &r))
      return false;
    const uint32_t count = r[0];
    const uint32_t offset = (static_cast<uint32_t>(r[1]) << 8) | r[2];
    const uint8_t type = r[3];
    if (type == 0) {
      // With linear 0x1D000000 and offset 0x0010 this gives 0x9D000010.
      const uint32_t address = (linear + segment + offset) | 0x80000000u;
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t a = address + i;
        // Testing a < base first keeps the unsigned subtraction from wrapping.
        if (a >= kBootFlash || a < base || a - base >= size)
          continue;
        (*flash)[a - base] &= r[4 + i];
      }
    } else if (type == 4 && count == 2) {
      linear = ((static_cast<uint32_t>(r[4]) << 8) | r[5]) << 16;
      segment = 0;
    } else if (type == 2 && count == 2) {
      segment = ((static_cast<uint32_t>(r[4]) << 8) | r[5]) * 16;
      linear = 0;
    } else if (type == 1) {
      break;
    } else {
      linear = 0;
      segment = 0;
    }
  }
  return true;
}

std::string CompareFlash(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                         uint32_t base) {
  if (actual.size() != expected.size())
    return "mismatch in size";
  for (size_t i = 0; i < actual.size(); ++i) {
    if (actual[i] != expected[i]) {
      char text[96];
      std::snprintf(text, sizeof(text), "mismatch at 0x%08x: %02x != %02x",
                    static_cast<unsigned>(base + i), actual[i], expected[i]);
      return text;
    }
  }
  return "match";
}
