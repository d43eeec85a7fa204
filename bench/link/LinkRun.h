#pragma once
// One whole image programmed through the link into the simulated tablet on an in-process bus:
// ERASE_FLASH, every PROGRAM_FLASH batch and READ_CRC, timed, beside the least time the
// simulated bus and flash allow.
#include <cstddef>

#include "hex/HexLineList.h"
#include "sim/SimTiming.h"

struct LinkRunResult {
  bool ok = false;        // every command was answered
  double measuredUs = 0;  // from arming ERASE_FLASH to the READ_CRC reply
  double boundUs = 0;     // the least time the simulated bus and flash need
  size_t batches = 0;     // PROGRAM_FLASH frames
  // Host time per exchange (the batches, the erase and the checksum); meaningful at zero delay.
  double OverheadPerBatchUs() const { return measuredUs / double(batches + 2); }
};

LinkRunResult RunLinkProgramming(const HexLineList& image, const SimTiming& timing);

// Reads an Intel HEX file into lines (line ends as the image library gives them).
HexLineList ReadHexFile(const char* path);
