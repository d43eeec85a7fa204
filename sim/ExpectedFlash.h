#pragma once
// An independent check of the device's flash after an update: paints the image's Intel HEX
// lines into a fresh flash (as the bootloader places records) and compares byte by byte.
#include <cstdint>
#include <string>
#include <vector>

// The flash that programming `lines` into an erased flash of `size` bytes at `base` gives.
// False when a line is not a well-formed record.
bool PaintExpectedFlash(const std::vector<std::string>& lines, uint32_t base, uint32_t size,
                        std::vector<uint8_t>* flash);
// "match" or "mismatch at 0x<address>: <got> != <expected>".
std::string CompareFlash(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected,
                         uint32_t base);
