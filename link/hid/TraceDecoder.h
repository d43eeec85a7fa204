#pragma once
// Reads a HID trace written by TracingHidBackend back into events, and reassembles the frames
// carried in the OUT or IN reports (the payloads, CRC checked and removed).
#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "link/hid/HidBackend.h"

enum class TraceEventKind : uint8_t { kOpen, kClose, kString, kOut, kIn, kRefused };

struct TraceEvent {
  uint64_t ms = 0;
  TraceEventKind kind = TraceEventKind::kOpen;
  uint64_t device = 0;                           // N of d<N>, from 1
  std::string path;                              // OPEN
  std::string reason;                            // REFUSED (may be empty)
  int index = 0;                                 // STRING
  std::array<uint8_t, kHidReportSize> report{};  // OUT, IN
};

// Parses the trace. Comment and empty lines are skipped. Returns false at the first malformed
// line, with its 1-based number in *badLine (events before it are kept).
bool ParseTrace(std::istream& in, std::vector<TraceEvent>* events, size_t* badLine);

// The payloads of the good frames carried by the reports of one direction, in order, of one
// device (`device` N of d<N>) or, for 0, of every device, each device's reports reassembled
// on their own. Bytes after a frame's EOT up to the next SOH are ignored; frames with a bad
// CRC are left out.
std::vector<std::vector<uint8_t>> ExtractFrames(const std::vector<TraceEvent>& events,
                                                TraceEventKind direction, uint64_t device = 0);
