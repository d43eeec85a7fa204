#pragma once
#include <cstddef>
#include <cstdint>

// Converts the NUL-terminated text two characters at a time into bytes, stopping at the first
// pair that holds the terminating NUL. Digits of either case are accepted; a pair holding a
// character that is not a hexadecimal digit gives the byte 0x00. Returns the number of bytes
// stored, or -1 (storing nothing) when the text holds more pairs than `capacity`.
int32_t HexTextToBytes(const char* text, uint8_t* destination, size_t capacity);

// The value of one hexadecimal digit of either case, or -1 for any other character.
int HexDigitValue(char c);
