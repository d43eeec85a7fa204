#include "hex/DataOverlap.h"

#include <algorithm>
#include <array>

namespace {
// The sweep keeps the last byte seen at each address of a window of 256: a record holds at
// most 255 bytes, so every address a later record (sorted by start) can still reach lies in
// the window, and a slot holding another address holds one that no record reaches any more.
constexpr size_t kWindow = 256;

struct Slot {
  bool used = false;
  uint64_t address = 0;
  size_t span = 0;  // the record that wrote it
  size_t offset = 0;
};
}  // namespace

void DataOverlap::Add(size_t line, uint32_t fileAddress, uint32_t address, const uint8_t* data,
                      uint8_t count) {
  if (count == 0)
    return;
  m_spans.push_back(Span{address, fileAddress, line, m_bytes.size(), count});
  m_bytes.insert(m_bytes.end(), data, data + count);
}

bool DataOverlap::FindConflict(DataConflict* conflict) const {
  std::vector<size_t> order(m_spans.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Span& x = m_spans[a];
    const Span& y = m_spans[b];
    return x.address != y.address ? x.address < y.address : x.line < y.line;
  });
  std::array<Slot, kWindow> window{};
  for (size_t index : order) {
    const Span& span = m_spans[index];
    for (size_t i = 0; i < span.count; ++i) {
      const uint64_t address = uint64_t{span.address} + i;
      Slot& slot = window[address % kWindow];
      if (!slot.used || slot.address != address) {
        slot = Slot{true, address, index, i};
        continue;
      }
      const Span& other = m_spans[slot.span];
      const uint8_t value = m_bytes[span.first + i];
      const uint8_t otherValue = m_bytes[other.first + slot.offset];
      if (value == otherValue)
        continue;
      // Told from the later line's side.
      const bool thisLater = span.line > other.line;
      const Span& later = thisLater ? span : other;
      const size_t laterOffset = thisLater ? i : slot.offset;
      conflict->line = later.line;
      conflict->otherLine = thisLater ? other.line : span.line;
      conflict->fileAddress = uint64_t{later.fileAddress} + laterOffset;
      conflict->address = address;
      conflict->value = thisLater ? value : otherValue;
      conflict->otherValue = thisLater ? otherValue : value;
      return true;
    }
  }
  return false;
}
