// A HID trace file of any content: the decoder and the frames it reassembles.
#include <cstdint>
#include <set>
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
  std::set<uint64_t> devices;
  for (const TraceEvent& event : events) {
    FUZZ_CHECK(event.device != 0);
    devices.insert(event.device);
  }
  for (const TraceEventKind direction : {TraceEventKind::kOut, TraceEventKind::kIn}) {
    const std::vector<std::vector<uint8_t>> all = ExtractFrames(events, direction);
    for (const std::vector<uint8_t>& payload : all) {
      FUZZ_CHECK(!payload.empty());
    }
    // Each device's reports are reassembled on their own: the frames of all devices are the
    // frames of each device, taken together.
    size_t perDevice = 0;
    for (uint64_t device : devices)
      perDevice += ExtractFrames(events, direction, device).size();
    FUZZ_CHECK(perDevice == all.size());
  }
  return 0;
}
