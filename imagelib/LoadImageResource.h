#pragma once
#include <cstdint>

// Copies the stored (scrambled) bytes of image `index` into a new malloc'ed buffer one byte
// longer than the image (the spare byte is not part of it) and returns the image's length.
// Returns -1 for an unknown index and the negated system error code when the resource cannot be
// found or loaded; 0 when that code is 0 or memory runs out. *buffer is written on success only.
int32_t LoadImageResource(int index, unsigned char** buffer);
