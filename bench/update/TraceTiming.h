#pragma once
// The host's own waiting in a traced update: from opening the bootloader to its first report
// out, plus every gap between a reply's last report in and the next report out. The rest of
// the exchange is the device's (and the bus's) time, which the host cannot shorten.
#include <cstdint>
#include <string>
#include <vector>

#include "link/hid/TraceDecoder.h"

struct TraceTiming {
  bool ok = false;       // the trace holds an open of the bootloader and reports after it
  uint64_t totalMs = 0;  // first event to last event
  uint64_t openMs = 0;   // the bootloader's OPEN (the last OPEN before the first report)
  uint64_t openToFirstOutMs = 0;
  uint64_t replyToNextOutMs = 0;  // sum over all replies followed by a frame
  size_t replyGaps = 0;
  uint64_t WaitingMs() const { return openToFirstOutMs + replyToNextOutMs; }
  double WaitingShare() const { return totalMs ? double(WaitingMs()) / double(totalMs) : 0; }
};

TraceTiming MeasureTrace(const std::vector<TraceEvent>& events);
