// CalculateCrc (a nibble table) beside the plain bit-by-bit CRC-16/XMODEM it replaces.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "base/Crc16.h"

namespace {
uint16_t BitwiseCrc(const uint8_t* data, uint32_t length) {
  uint16_t crc = 0;
  for (uint32_t i = 0; i < length; ++i) {
    // The byte joins at the top of the register, since bits leave from bit 15 downwards.
    crc = static_cast<uint16_t>(crc ^ (data[i] << 8));
    for (int bit = 0; bit < 8; ++bit) {
      // The cast drops the bit shifted out. For the single byte 0x01 the register starts at
      // 0x0100, reaches 0x8000 after seven shifts, and the eighth gives 0x1021.
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

std::vector<uint8_t> Data(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t state = 12345;
  for (uint8_t& b : data) {
    // The fixed start value gives both functions the same bytes; bits 16 to 23 are taken because
    // the lowest bits of such a generator repeat quickly.
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 16);
  }
  return data;
}

template <uint16_t (*Crc)(const uint8_t*, uint32_t)>
void BM_Crc(benchmark::State& state) {
  const std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(0)));
  // Checked once before the timed loop, so a wrong result stops the benchmark without costing
  // measured time.
  if (Crc(data.data(), static_cast<uint32_t>(data.size())) !=
      BitwiseCrc(data.data(), static_cast<uint32_t>(data.size()))) {
    state.SkipWithError("CRC differs from the bitwise reference");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(Crc(data.data(), static_cast<uint32_t>(data.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// A frame's payload, and the flash range of an image.
BENCHMARK_TEMPLATE(BM_Crc, CalculateCrc)->Arg(64)->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_Crc, BitwiseCrc)->Arg(64)->Arg(1 << 20);
}  // namespace
