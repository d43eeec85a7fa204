#pragma once
// The whole-file check of an Intel HEX image before anything is erased: every line a record
// with a correct checksum and byte count, only the record types the updater programs, every
// data record inside the flash model (or above the boot-flash boundary, which is left out), and
// an end-of-file record as the last record. Line ends are LF or CR LF.
#include <cstddef>
#include <string>

#include "hex/HexLineList.h"

struct HexFileProblem {
  size_t line = 0;  // 1-based; the last line for a problem of the whole file
  std::string reason;
};

// Checks `text` whole. On success fills `lines` with its records, each ending in a single
// '\n', ready for CHexManager; otherwise leaves `lines` empty and tells the first problem.
bool CheckHexFile(const std::string& text, HexLineList* lines, HexFileProblem* problem);
