#pragma once
// How long the simulated tablet takes for things. The defaults are close to a USB full-speed
// HID device with 64-byte interrupt reports polled every millisecond; Zero() makes every step
// immediate, for tests.
#include <cstdint>

struct SimTiming {
  uint32_t reportIntervalMs = 1;   // one 64-byte report per millisecond, each way
  uint32_t eraseMs = 300;          // ERASE_FLASH, before its reply
  uint32_t programBatchMs = 2;     // each PROGRAM_FLASH frame, before its reply
  uint32_t programRecordUs = 200;  // plus this per data record of the frame
  uint32_t crcMsPerMiB = 40;       // READ_CRC over the requested range
  uint32_t restartMs = 400;        // off the bus between modes (string 200, RUN_APPLICATION)

  static SimTiming Zero() { return SimTiming{0, 0, 0, 0, 0, 0}; }
  static SimTiming Default() { return SimTiming{}; }
};
