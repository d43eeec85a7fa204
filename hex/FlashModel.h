#pragma once
// The model of the tablet's program flash that the host paints an image into.
#include <cstddef>
#include <cstdint>

namespace flash {
constexpr uint32_t kImageBase = 0x9D000000u;          // address of the model's first byte
constexpr uint32_t kImageSize = 0x500000u;            // 5 MB of program flash
constexpr uint32_t kAddressMark = 0x80000000u;        // ORed into every data record's address
constexpr uint32_t kBootFlashBoundary = 0x9FC00000u;  // records at or above stay out
// The boot flash where an image file may place data (the file check only; the walk leaves
// everything at or above the boundary out): 12 KB, the configuration words in its last 16
// bytes. The uncached alias of an address lies 0x20000000 above it.
constexpr uint32_t kBootFlashSize = 0x3000u;
constexpr uint32_t kUncachedAlias = 0x20000000u;
constexpr uint8_t kErasedByte = 0xFF;
constexpr size_t kRecordBufferSize = 256;  // the walk's record buffer
constexpr size_t kMaxLineLength = 999;     // characters of a hex line, '\n' included
constexpr uint32_t kSegmentScale = 16;     // extended segment base: value x 16, as Intel HEX

enum RecordType : uint8_t {
  kDataRecord = 0,
  kEndOfFileRecord = 1,
  kExtendedSegmentRecord = 2,
  kStartSegmentRecord = 3,  // start address only: no data for the flash
  kExtendedLinearRecord = 4,
  kStartLinearRecord = 5,  // start address only: no data for the flash
};
}  // namespace flash
