/*
 * Keeps the flash as pages that are allocated when first programmed; a null page stands for erased
 * bytes and reads as 0xFF. Erasing therefore just frees pages, and an image that fills little of
 * the flash costs little memory. Offsets count from the start of the flash and are not checked, so
 * callers must stay within the size.
 */
#include "sim/SimFlash.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint8_t kErased = 0xFF;
}

// The page count is rounded up, so a size that is no multiple of kPageSize still has a page for
// its tail.
SimFlash::SimFlash(uint32_t size) : m_size(size), m_pages((size + kPageSize - 1) / kPageSize) {}

void SimFlash::Erase() {
  for (auto& page : m_pages)
    page.reset();
}

uint8_t SimFlash::Read(uint32_t offset) const {
  const auto& page = m_pages[offset / kPageSize];
  return page ? page[offset % kPageSize] : kErased;
}

void SimFlash::Program(uint32_t offset, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length;) {
    const uint32_t at = offset + static_cast<uint32_t>(i);
    auto& page = m_pages[at / kPageSize];
    // make_unique zeroes the page, and ANDing into zeroes would lose the data, so it is set to
    // 0xFF first.
    if (!page) {
      page = std::make_unique<uint8_t[]>(kPageSize);
      std::memset(page.get(), kErased, kPageSize);
    }
    const size_t within = at % kPageSize;
    const size_t chunk = std::min(length - i, size_t{kPageSize} - within);
    // Bits only go from 1 to 0: writing 0x3C over 0xF0 leaves 0x30.
    for (size_t k = 0; k < chunk; ++k)
      page[within + k] &= data[i + k];
    i += chunk;
  }
}

void SimFlash::CopyOut(uint32_t offset, uint32_t length, uint8_t* out) const {
  for (uint32_t i = 0; i < length;) {
    const uint32_t at = offset + i;
    const auto& page = m_pages[at / kPageSize];
    const uint32_t within = at % kPageSize;
    const uint32_t chunk = std::min(length - i, kPageSize - within);
    if (page)
      std::memcpy(out + i, page.get() + within, chunk);
    else
      std::memset(out + i, kErased, chunk);
    i += chunk;
  }
}

std::vector<uint8_t> SimFlash::Whole() const {
  std::vector<uint8_t> bytes(m_size);
  CopyOut(0, m_size, bytes.data());
  return bytes;
}

size_t SimFlash::PagesInUse() const {
  return static_cast<size_t>(
      std::count_if(m_pages.begin(), m_pages.end(), [](const auto& page) { return !!page; }));
}

std::vector<std::pair<uint32_t, uint32_t>> SimFlash::StretchesInUse() const {
  std::vector<std::pair<uint32_t, uint32_t>> stretches;
  for (size_t i = 0; i < m_pages.size(); ++i) {
    if (!m_pages[i])
      continue;
    const uint32_t offset = static_cast<uint32_t>(i) * kPageSize;
    // The last page may reach past the flash, so its length is cut to what remains.
    const uint32_t length = std::min(kPageSize, m_size - offset);
    // A page that starts where the last stretch ends extends it: pages 0, 1 and 3 give two
    // stretches.
    if (!stretches.empty() && stretches.back().first + stretches.back().second == offset)
      stretches.back().second += length;
    else
      stretches.emplace_back(offset, length);
  }
  return stretches;
}
