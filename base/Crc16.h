#pragma once
#include <cstdint>

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR), computed a nibble
// at a time through a 16-entry table. A length of 0 gives 0.
uint16_t CalculateCrc(const uint8_t* data, uint32_t length);
