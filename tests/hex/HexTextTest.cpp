/*
 * Pins the contract of HexTextToBytes: it returns the number of bytes written, or -1 when the text
 * needs more than the given room.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hex/HexText.h"

TEST(HexTextToBytes, ConvertsPairsOfEitherCase) {
  uint8_t out[4] = {};
  EXPECT_EQ(HexTextToBytes("12ab", out, sizeof out), 2);
  EXPECT_EQ(out[0], 0x12);
  EXPECT_EQ(out[1], 0xAB);
  EXPECT_EQ(HexTextToBytes("FfEe", out, sizeof out), 2);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xEE);
}

TEST(HexTextToBytes, StopsAtThePairHoldingTheTerminator) {
  uint8_t out[4] = {0x77, 0x77, 0x77, 0x77};
  EXPECT_EQ(HexTextToBytes("0102\n", out, sizeof out), 2);  // "\n" pairs with the NUL
  EXPECT_EQ(out[2], 0x77);
  EXPECT_EQ(HexTextToBytes("", out, sizeof out), 0);
  EXPECT_EQ(HexTextToBytes("A", out, sizeof out), 0);
}

// One bad digit zeroes the whole byte: "1g" gives 0x00, not 0x10, and still counts.
TEST(HexTextToBytes, NonDigitPairGivesZero) {
  uint8_t out[2] = {0x55, 0x55};
  EXPECT_EQ(HexTextToBytes("zz1g", out, sizeof out), 2);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0x00);
}

TEST(HexTextToBytes, RefusesTextLongerThanTheBufferWithoutWriting) {
  // The fifth byte lies past the stated size of 4, so an overrun would show here.
  std::vector<uint8_t> out(5, 0x99);
  EXPECT_EQ(HexTextToBytes("0102030405", out.data(), 4), -1);
  for (uint8_t b : out)
    EXPECT_EQ(b, 0x99);
  EXPECT_EQ(HexTextToBytes("01020304", out.data(), 4), 4);
}
