/*
 * Turns an offset, a type and data bytes into a finished record line, so tests can state addresses
 * and values and get a matching checksum; extended linear address records go through the same
 * path.
 */
#pragma once
// Builds Intel HEX lines (with their checksum and a single line feed) for the tests.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::string HexLine(uint16_t offset, uint8_t type, const std::vector<uint8_t>& data) {
  // The count is one byte, so data may hold at most 255 bytes.
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()),
                                static_cast<uint8_t>(offset >> 8),
                                static_cast<uint8_t>(offset & 0xFF), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : bytes)
    sum = static_cast<uint8_t>(sum + b);
  // Makes all bytes add up to 0 modulo 256: 02 00 00 00 01 02 sum to 5, giving FB.
  bytes.push_back(static_cast<uint8_t>(0x100 - sum));
  std::string line = ":";
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", b);
    line += digits;
  }
  return line + "\n";
}

inline std::string LinearLine(uint16_t upper) {
  return HexLine(0, 4, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper & 0xFF)});
}
