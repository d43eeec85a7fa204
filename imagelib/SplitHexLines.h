#pragma once
#include <cstdint>

#include "hex/HexLineList.h"

// Appends to `list` every CR LF-terminated line of the `length` bytes at `text`, each with its
// CR LF replaced by a single '\n'. The text ends at its first NUL byte or after `length` bytes;
// text behind the last CR LF is not appended, and an empty line gives a lone "\n". Returns
// false, appending nothing, when `text` is null. Memory exhaustion throws std::bad_alloc with
// the list left as it was.
bool SplitHexLines(const unsigned char* text, uint32_t length, HexLineList* list);
