// Handing the largest image over: load, copy, restore and split into lines on every call.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/LargestImage.h"
#include "imagelib/VarnBootLoaderSrc.h"

namespace {
void BM_GetAsciiData(benchmark::State& state) {
  const int index = LargestImageIndex();
  unsigned char* buffer = nullptr;
  int length = 0;
  Vbl_EncryptHex(index, &buffer, &length);
  std::free(buffer);
  for (auto _ : state) {
    HexLineList lines;
    if (Vbl_GetAsciiData(index, &lines) != 1) {
      state.SkipWithError("image not loaded");
      break;
    }
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_GetAsciiData)->Unit(benchmark::kMicrosecond);
}  // namespace
