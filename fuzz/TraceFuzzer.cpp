// A HID trace file of any content: the decoder and the frames it reassembles.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/Crc16.h"
#include "fuzz/FuzzCheck.h"
#include "link/hid/TraceDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t lineCount = 0;
  {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
      ++lineCount;
  }

  std::istringstream in(text);
  std::vector<TraceEvent> events;
  size_t badLine = 0;
  const bool parsed = ParseTrace(in, &events, &badLine);
  if (parsed) {
    FUZZ_CHECK(badLine == 0);
    FUZZ_CHECK(events.size() <= lineCount);
  } else {
    FUZZ_CHECK(badLine >= 1 && badLine <= lineCount);
    FUZZ_CHECK(events.size() < badLine);
  }
  for (const TraceEventKind direction : {TraceEventKind::kOut, TraceEventKind::kIn}) {
    for (const std::vector<uint8_t>& payload : ExtractFrames(events, direction)) {
      FUZZ_CHECK(!payload.empty());
    }
  }
  return 0;
}
