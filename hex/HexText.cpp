/*
 * Turns pairs of hexadecimal characters into bytes, counting all pairs before the first byte is
 * written.
 */
#include "hex/HexText.h"

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

int32_t HexTextToBytes(const char* text, uint8_t* destination, size_t capacity) {
  size_t pairs = 0;
  // The even position is tested first, so an odd-length text is never read past its NUL: "ABC"
  // gives one pair.
  while (text[2 * pairs] != '\0' && text[2 * pairs + 1] != '\0') {
    ++pairs;
  }
  if (pairs > capacity) {
    return -1;
  }
  for (size_t i = 0; i < pairs; ++i) {
    const int high = HexDigitValue(text[2 * i]);
    const int low = HexDigitValue(text[2 * i + 1]);
    destination[i] = (high < 0 || low < 0) ? 0 : static_cast<uint8_t>((high << 4) | low);
  }
  return static_cast<int32_t>(pairs);
}
