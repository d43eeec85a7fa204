#pragma once
// Finds an address to which an image's data records give two different values. The records
// are sorted by address and swept once, so the cost grows with the data, not with the span of
// addresses; the same bytes written twice are no conflict.
#include <cstddef>
#include <cstdint>
#include <vector>

struct DataConflict {
  size_t line = 0;           // the later of the two lines (1-based)
  size_t otherLine = 0;      // the earlier one
  uint64_t fileAddress = 0;  // of the byte, as the later line's own addresses give it
  uint64_t address = 0;      // of the byte, where the updater places it
  uint8_t value = 0;         // the later line's value
  uint8_t otherValue = 0;    // the earlier line's value
};

class DataOverlap {
 public:
  // One data record: its first byte's address in the file and where it is placed.
  void Add(size_t line, uint32_t fileAddress, uint32_t address, const uint8_t* data, uint8_t count);
  // The conflict at the lowest placed address; false when every address has one value.
  bool FindConflict(DataConflict* conflict) const;

 private:
  struct Span {
    uint32_t address;
    uint32_t fileAddress;
    size_t line;
    size_t first;  // index of its first byte in m_bytes
    uint8_t count;
  };
  std::vector<Span> m_spans;
  std::vector<uint8_t> m_bytes;
};
