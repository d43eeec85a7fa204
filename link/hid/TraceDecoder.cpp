/*
 * Reads a text trace of HID traffic into events and rebuilds the framed messages that its reports
 * carried. ParseTrace takes one event per line and stops at the first malformed one. ExtractFrames
 * then picks the reports of one direction, removes the framing and escapes, and returns the
 * contents whose CRC matches. The events must stay in trace order, because a frame may run across
 * several reports.
 */
#include "link/hid/TraceDecoder.h"

#include <charconv>
#include <map>
#include <sstream>

#include "base/Crc16.h"
#include "hex/HexText.h"
#include "link/Frame.h"

namespace {
// Expects 130 hexadecimal digits without separators, two for each of the 65 bytes. On failure
// `report` may be partly overwritten.
bool ParseReport(const std::string& text, std::array<uint8_t, kHidReportSize>* report) {
  if (text.size() != 2 * kHidReportSize) {
    return false;
  }
  for (size_t i = 0; i < kHidReportSize; ++i) {
    const int high = HexDigitValue(text[2 * i]);
    const int low = HexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    (*report)[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

// A line is the time, the kind, the device and then whatever the kind needs. `event` may be half
// filled when this returns false, so the caller must drop it.
bool ParseLine(const std::string& line, TraceEvent* event) {
  std::istringstream in(line);
  std::string ms;
  std::string kind;
  if (!(in >> ms >> kind) || ms.empty() ||
      ms.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  // A time beyond 64 bits is a malformed line like any other, not an exception.
  const char* msEnd = ms.data() + ms.size();
  const std::from_chars_result parsed = std::from_chars(ms.data(), msEnd, event->ms);
  if (parsed.ec != std::errc() || parsed.ptr != msEnd) {
    return false;
  }
  std::string device;
  // A 'd' and 1 to 19 digits. Device 0 is refused further down, as ExtractFrames takes 0 to mean
  // every device.
  if (!(in >> device) || device.size() < 2 || device.size() > 20 || device[0] != 'd' ||
      device.find_first_not_of("0123456789", 1) != std::string::npos) {
    return false;
  }
  const char* deviceEnd = device.data() + device.size();
  const std::from_chars_result number =
      std::from_chars(device.data() + 1, deviceEnd, event->device);
  if (number.ec != std::errc() || number.ptr != deviceEnd || event->device == 0) {
    return false;
  }
  std::string rest;
  // Takes the remainder as one piece, so a path or reason keeps its inner spaces; only leading
  // ones are removed.
  std::getline(in, rest);
  const size_t first = rest.find_first_not_of(' ');
  rest = first == std::string::npos ? std::string() : rest.substr(first);
  if (kind == "OPEN") {
    event->kind = TraceEventKind::kOpen;
    event->path = rest;
    return !rest.empty();
  }
  if (kind == "REFUSED") {
    event->kind = TraceEventKind::kRefused;
    event->reason = rest;
    return true;
  }
  if (kind == "CLOSE") {
    event->kind = TraceEventKind::kClose;
    return rest.empty();
  }
  if (kind == "STRING") {
    event->kind = TraceEventKind::kString;
    // Nine digits reach at most 999999999, which fits a 32-bit integer.
    if (rest.empty() || rest.size() > 9 ||
        rest.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    event->index = 0;
    const char* end = rest.data() + rest.size();
    const std::from_chars_result parsed = std::from_chars(rest.data(), end, event->index);
    return parsed.ec == std::errc() && parsed.ptr == end;
  }
  if (kind == "OUT" || kind == "IN") {
    event->kind = kind == "OUT" ? TraceEventKind::kOut : TraceEventKind::kIn;
    return ParseReport(rest, &event->report);
  }
  return false;
}
}  // namespace

// `badLine` counts from 1 and includes blank and comment lines. On failure the events read before
// the bad line stay in `events`.
bool ParseTrace(std::istream& in, std::vector<TraceEvent>* events, size_t* badLine) {
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    // A CR left in place would become part of a path or make a report one character too long.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty() || line[0] == '#') {
      continue;
    }
    TraceEvent event;
    if (!ParseLine(line, &event)) {
      if (badLine) {
        *badLine = number;
      }
      return false;
    }
    events->push_back(std::move(event));
  }
  return true;
}

namespace {
// One device's frame being reassembled.
struct FrameAssembly {
  // The unescaped bytes since the frame's start, including the two CRC bytes at its end.
  std::vector<uint8_t> body;
  bool inFrame = false;
  bool escape = false;
};
}  // namespace

std::vector<std::vector<uint8_t>> ExtractFrames(const std::vector<TraceEvent>& events,
                                                TraceEventKind direction, uint64_t device) {
  std::vector<std::vector<uint8_t>> frames;
  // One assembly per device, so interleaved reports of two devices do not mix. Frames come out in
  // the order in which they are completed.
  std::map<uint64_t, FrameAssembly> assemblies;
  for (const TraceEvent& event : events) {
    if (event.kind != direction || (device != 0 && event.device != device)) {
      continue;
    }
    FrameAssembly& assembly = assemblies[event.device];
    std::vector<uint8_t>& body = assembly.body;
    bool& inFrame = assembly.inFrame;
    bool& escape = assembly.escape;
    // Skips the report ID at index 0. The assembly outlives this loop, so even an escape at the
    // end of one report applies to the first byte of the next.
    for (size_t i = 1; i < kHidReportSize; ++i) {
      const uint8_t byte = event.report[i];
      // Must be tested before the control bytes: an escaped start, end or escape byte is plain
      // data.
      if (escape) {
        body.push_back(byte);
        escape = false;
      } else if (byte == frame::kSoh) {
        // An unescaped start byte inside a frame drops the unfinished frame and begins anew.
        body.clear();
        inFrame = true;
      } else if (!inFrame) {
        continue;  // fill or noise between frames
      } else if (byte == frame::kDle) {
        escape = true;
      } else if (byte == frame::kEot) {
        inFrame = false;
        // At least one content byte and the two CRC bytes, low byte first: 34 12 at the end means
        // 0x1234. A shorter or mismatching frame is dropped without notice.
        if (body.size() >= 3) {
          const size_t n = body.size() - 2;
          const uint16_t crc = static_cast<uint16_t>(body[n] | body[n + 1] << 8);
          if (CalculateCrc(body.data(), static_cast<uint32_t>(n)) == crc) {
            frames.emplace_back(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(n));
          }
        }
        body.clear();
      } else {
        body.push_back(byte);
      }
    }
  }
  // A frame still open after the last event is not returned.
  return frames;
}
