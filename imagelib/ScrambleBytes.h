#pragma once
#include <cstdint>

// The mapping between an image's plain and stored bytes: each byte's bits are reversed and the
// result is XORed with 0x42. As 0x42 reads the same bit-reversed, the mapping is its own
// inverse, so this one transform both scrambles and restores. It depends on the byte alone. No
// character of upper-case Intel HEX text (':', 0-9, A-F, CR, LF) maps to one, so a stored
// upper-case image shows no hex text; lower-case digits are not hidden alike: 'd' (0x64) maps
// to itself.
//
// Allocates (malloc) a buffer of `length` bytes (at least one byte, so a length of 0 still
// gives a buffer to free), writes the mapped bytes into it, and stores the buffer and the length
// through the out-parameters. Not terminated. Returns false, storing nothing, only when memory
// runs out.
bool ScrambleBytes(const unsigned char* source, uint32_t length, unsigned char** buffer,
                   uint32_t* outLength);
