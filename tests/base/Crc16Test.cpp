/*
 * Checks CalculateCrc against the standard check value, an empty range, single bytes and a slow
 * bit-by-bit reference fed with the same random data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/Crc16.h"

namespace {
// Reference CRC-16/XMODEM, one bit at a time.
uint16_t BitwiseCrc(const uint8_t* data, size_t length) {
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    // The byte enters at the top, since this CRC takes the highest bit first.
    crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      // The top bit is tested before the shift drops it. For byte 0x01, seven shifts turn 0x0100
      // into 0x8000, and the eighth leaves 0x1021.
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}
}  // namespace

TEST(Crc16, XmodemCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(CalculateCrc(reinterpret_cast<const uint8_t*>(text), 9), 0x31C3);
}

TEST(Crc16, EmptyRangeIsZero) {
  // Not zero, so reading it by mistake would change the result.
  const uint8_t byte = 0xAB;
  EXPECT_EQ(CalculateCrc(&byte, 0), 0);
}

TEST(Crc16, SingleCommandBytes) {
  const struct {
    uint8_t byte;
    uint16_t crc;
  } cases[] = {{0x01, 0x1021}, {0x02, 0x2042}, {0x05, 0x50A5}, {0x00, 0x0000}};
  for (const auto& c : cases) {
    EXPECT_EQ(CalculateCrc(&c.byte, 1), c.crc) << int{c.byte};
  }
}

TEST(Crc16, MatchesBitwiseReferenceOnRandomData) {
  // A fixed seed, so a failure repeats with the same data.
  std::mt19937 random(1234);
  for (size_t length : {1u, 2u, 63u, 64u, 65u, 1000u, 4099u}) {
    std::vector<uint8_t> data(length);
    for (auto& b : data)
      b = static_cast<uint8_t>(random());
    EXPECT_EQ(CalculateCrc(data.data(), static_cast<uint32_t>(length)),
              BitwiseCrc(data.data(), length))
        << length;
  }
}
