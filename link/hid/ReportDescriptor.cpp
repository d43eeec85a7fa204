/*
 * Walks a report descriptor item by item, keeping the current size, count and report ID, and adds
 * size times count to the current report's total at each Input or Output item. The largest total
 * in each direction, rounded up to bytes, is the result.
 */
#include "link/hid/ReportDescriptor.h"

#include <algorithm>
#include <cstdint>
#include <map>

namespace {
// Item tags with their type bits (prefix byte without its size bits).
constexpr uint8_t kInput = 0x80;
constexpr uint8_t kOutput = 0x90;
constexpr uint8_t kReportSize = 0x74;
constexpr uint8_t kReportId = 0x84;
constexpr uint8_t kReportCount = 0x94;
constexpr uint8_t kPush = 0xA4;
constexpr uint8_t kPop = 0xB4;
constexpr uint8_t kLongItem = 0xFE;
constexpr size_t kMaxPushDepth = 16;
// Sizes and counts are clamped here, so that no sum of a descriptor's items overflows.
constexpr uint64_t kMaxField = 1u << 20;

struct Globals {
  uint64_t reportSize = 0;
  uint64_t reportCount = 0;
  uint32_t reportId = 0;
};

struct Bits {
  uint64_t input = 0;
  uint64_t output = 0;
};
}  // namespace

bool ParseReportSizes(const uint8_t* descriptor, size_t length, HidReportSizes* sizes) {
  Globals globals;
  Globals stack[kMaxPushDepth];
  size_t depth = 0;
  bool reportIds = false;
  // Keyed by report ID; items before any Report ID item count under 0.
  std::map<uint32_t, Bits> reports;
  size_t pos = 0;
  while (pos < length) {
    const uint8_t prefix = descriptor[pos];
    if (prefix == kLongItem) {
      // A long item is the prefix, a length byte, a tag byte and the data. The first test must
      // come first, because the second reads the length byte.
      if (pos + 3 > length || pos + 3 + descriptor[pos + 1] > length)
        return false;
      pos += 3 + size_t{descriptor[pos + 1]};
      continue;
    }
    // The low two bits give the data size, where 3 stands for four bytes. Bytes 75 08 are a Report
    // Size of 8; with 95 40 (count 64), an Input item then adds 512 bits, or 64 bytes.
    const size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (pos + 1 + dataSize > length)
      return false;
    // The data is little-endian: 00 01 reads as 256. Shorter data is zero-extended.
    uint32_t value = 0;
    for (size_t i = 0; i < dataSize; ++i)
      value |= uint32_t{descriptor[pos + 1 + i]} << (8 * i);
    pos += 1 + dataSize;
    switch (prefix & 0xFC) {
      case kReportSize:
        globals.reportSize = std::min<uint64_t>(value, kMaxField);
        break;
      case kReportCount:
        globals.reportCount = std::min<uint64_t>(value, kMaxField);
        break;
      case kReportId:
        globals.reportId = value;
        reportIds = true;
        break;
      case kPush:
        if (depth == kMaxPushDepth)
          return false;
        stack[depth++] = globals;
        break;
      // A Pop with nothing pushed is ignored and leaves the current values in force.
      case kPop:
        if (depth > 0)
          globals = stack[--depth];
        break;
      case kInput:
        reports[globals.reportId].input += globals.reportSize * globals.reportCount;
        break;
      case kOutput:
        reports[globals.reportId].output += globals.reportSize * globals.reportCount;
        break;
      default:
        break;
    }
  }
  HidReportSizes result;
  result.reportIds = reportIds;
  // Rounds up, so 9 bits take 2 bytes.
  const auto bytes = [](uint64_t bits) {
    return static_cast<size_t>(std::min<uint64_t>((bits + 7) / 8, UINT32_MAX));
  };
  // Each direction has its own maximum, so the two sizes may come from different report IDs.
  for (const auto& entry : reports) {
    result.input = std::max(result.input, bytes(entry.second.input));
    result.output = std::max(result.output, bytes(entry.second.output));
  }
  *sizes = result;
  return true;
}
