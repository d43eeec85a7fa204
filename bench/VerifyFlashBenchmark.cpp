// The host's checksum walk over the largest image: paint 5 MB of flash model, CRC the range.
#include <benchmark/benchmark.h>

#include "bench/LargestImage.h"
#include "hex/HexManager.h"

namespace {
void BM_VerifyFlash(benchmark::State& state) {
  CHexManager hex;
  hex.m_hexLines = LargestImageLines();
  uint32_t start = 0;
  uint32_t length = 0;
  uint16_t crc = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hex.VerifyFlash(&start, &length, &crc));
  }
  state.counters["lines"] = static_cast<double>(hex.m_hexLines.size());
  state.counters["range_bytes"] = length;
}
BENCHMARK(BM_VerifyFlash)->Unit(benchmark::kMillisecond);
}  // namespace
