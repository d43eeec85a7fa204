#pragma once
// The whole-file check of an Intel HEX image before anything is erased: every line a record
// with a correct checksum and byte count, only the record types the updater programs, every
// data record inside the program flash or the boot flash (9FC00000 to 9FC02FFF as placed; sent,
// and left out of the checksum), never at another address (an uncached alias of either flash,
// or no flash at all), an end-of-file record as the last record, and one value for every
// address (the same bytes given twice are accepted). Line ends are LF or CR LF; an empty file,
// a byte-order mark and lines ended by CR alone are refused by name.
//
// Start-address records (types 03 and 05), which tools write for an entry point, carry no data
// but clear the address bases in the record walk, as every type other than 00, 02 and 04 does.
// They are accepted where no data record follows before the next extended-address record (so
// they cannot move any data) and left out of the records handed on; elsewhere they are refused.
#include <cstddef>
#include <string>

#include "hex/HexLineList.h"

struct HexFileProblem {
  size_t line = 0;  // 1-based; the last line for a problem of the whole file
  std::string reason;
};

// Checks `text` whole. On success fills `lines` with its records (start-address records left
// out), each ending in a single '\n', ready for CHexManager; otherwise leaves `lines` empty and
// tells the first problem.
bool CheckHexFile(const std::string& text, HexLineList* lines, HexFileProblem* problem);
