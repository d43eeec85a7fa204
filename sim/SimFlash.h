#pragma once
// The simulated tablet's program flash, kept in pages that exist only once something has been
// programmed into them: an erased page costs no memory, so many simulated tablets fit in a
// small process. Offsets count from the flash's first byte (address 0x9D000000).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class SimFlash {
 public:
  static constexpr uint32_t kPageSize = 4096;

  explicit SimFlash(uint32_t size);

  uint32_t Size() const { return m_size; }
  // Every byte back to 0xFF.
  void Erase();
  uint8_t Read(uint32_t offset) const;  // `offset` < Size()
  // Programming only clears bits: each byte becomes itself AND the data.
  void Program(uint32_t offset, const uint8_t* data, size_t length);
  // Copies [offset, offset + length) (inside the flash) to `out`.
  void CopyOut(uint32_t offset, uint32_t length, uint8_t* out) const;
  std::vector<uint8_t> Whole() const;
  // Pages that hold something other than erased bytes (for memory figures).
  size_t PagesInUse() const;
  // The stretches of consecutive pages in use, as {offset, length}, in address order: where
  // anything was programmed since the last erase.
  std::vector<std::pair<uint32_t, uint32_t>> StretchesInUse() const;

 private:
  uint32_t m_size;
  std::vector<std::unique_ptr<uint8_t[]>> m_pages;  // null: erased
};
