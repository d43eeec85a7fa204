#pragma once
// Faults the simulated tablet can be told to show. All random choices come from `seed`, so a
// run with the same settings and the same traffic behaves the same.
#include <cstdint>

struct SimFaults {
  uint64_t seed = 1;

  // Reports lost or damaged (one byte of the body flipped) on the way, as a share 0..1 of the
  // reports in each direction ("out": host to tablet, "in": tablet to host).
  double dropOut = 0.0;
  double dropIn = 0.0;
  double corruptOut = 0.0;
  double corruptIn = 0.0;
  // The first this many reports in each direction are lost, before the shares above apply.
  uint32_t dropFirstOut = 0;
  uint32_t dropFirstIn = 0;

  // Extra time before every reply, in milliseconds (added to the simulated work time).
  uint32_t replyDelayMs = 0;

  // The tablet is pulled out (gone for good, no reply) when a frame with this command code
  // arrives; -1: never.
  int unplugAtCommand = -1;
  // The tablet is pulled out when the record with this index (0-based, counted over all
  // PROGRAM_FLASH frames since the last erase) would be programmed; the records before it in
  // the same frame are programmed. -1: never.
  int64_t unplugAtRecord = -1;

  // READ_CRC answers a CRC that differs from the flash's.
  bool wrongCrc = false;
  // READ_BOOT_INFO answers data bytes 01 03, which the host judges "nonsupport".
  bool bootInfoNonsupport = false;
  // READ_BOOT_INFO is never answered.
  bool bootInfoSilent = false;
  // Frames with this command code are carried out but never answered; -1: none.
  int silentAtCommand = -1;

  // Frames that answer no command of the host (a good CRC, another command byte):
  // - the replies to frames with command code `wrongCodeAtCommand` (0: every command) carry
  //   command byte `wrongCode` instead of their own, their data unchanged; -1: none;
  int wrongCode = -1;
  int wrongCodeAtCommand = 0;
  // - before every reply a frame of its own goes out, command byte `strayCode` and no data;
  //   -1: none.
  int strayCode = -1;

  // Late duplicates, as a slow bootloader sends them when it answers a retransmission too: each
  // reply to a frame with command code `duplicateAtCommand` (0: every command) goes out once
  // more, `duplicateDelayMs` after the first; -1: none.
  int duplicateAtCommand = -1;
  uint32_t duplicateDelayMs = 0;

  // The first this many RUN_APPLICATION frames are lost on the way: the tablet stays in its
  // bootloader, as when the report that carried the command never arrived.
  uint32_t lostRunApplication = 0;
  // RUN_APPLICATION makes the tablet leave the bus, and it never comes back (a firmware that
  // does not start, a tablet that loses power).
  bool noReturn = false;
  // After RUN_APPLICATION the tablet comes back with the release it had before the update (a
  // firmware that kept running the old program), whatever was programmed.
  bool staleRelease = false;

  // The tablet's first restart into its bootloader keeps it off the bus this many milliseconds
  // instead of the timing's restartMs, as on a PC that first installs a driver for the
  // bootloader's new hardware identity; later restarts take restartMs. 0: none is slower.
  uint32_t firstBootloaderArrivalMs = 0;
};
