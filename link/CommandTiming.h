#pragma once
// How often each command is sent and how long the link waits between its transmissions: the
// one table the workflow, the link and the console program's limits read.
#include <algorithm>
#include <cstdint>

#include "link/Frame.h"
#include "link/hid/HidBackend.h"

struct CommandTiming {
  uint16_t retries;    // transmissions granted
  uint16_t timeoutMs;  // between two transmissions
};

namespace timing {
constexpr CommandTiming kReadBootInfo{30, 200};
constexpr CommandTiming kEraseFlash{3, 5000};
constexpr CommandTiming kProgramFlash{3, 5000};  // the link's follow-up batches keep it too
constexpr CommandTiming kReadCrc{3, 5000};
constexpr CommandTiming kRunApplication{1, 10};  // whatever a caller passes
}  // namespace timing

// The timing the workflow issues a command with; {0, 0} for a code that is no command.
constexpr CommandTiming TimingOf(uint8_t command) {
  switch (command) {
    case READ_BOOT_INFO:
      return timing::kReadBootInfo;
    case ERASE_FLASH:
      return timing::kEraseFlash;
    case PROGRAM_FLASH:
      return timing::kProgramFlash;
    case READ_CRC:
      return timing::kReadCrc;
    case RUN_APPLICATION:
      return timing::kRunApplication;
    default:
      return CommandTiming{0, 0};
  }
}

// The longest any command can stay without a reply or a give-up: all its transmissions, each
// noticed up to two read waits late.
constexpr int64_t LongestCommandMs() {
  int64_t longest = 0;
  for (uint8_t command = READ_BOOT_INFO; command <= RUN_APPLICATION; ++command) {
    const CommandTiming t = TimingOf(command);
    longest =
        std::max<int64_t>(longest, int64_t{t.retries} * (t.timeoutMs + 2 * kHidReadTimeoutMs));
  }
  return longest;
}
