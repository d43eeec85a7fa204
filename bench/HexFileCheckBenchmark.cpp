// The whole-file check of an image file before anything is erased: the largest library image
// as a file, and a file that fills all 5 MB of program flash with 16-byte records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/LargestImage.h"
#include "hex/FlashModel.h"
#include "hex/HexFileCheck.h"

namespace {
std::string Record(uint16_t offset, uint8_t type, const uint8_t* data, size_t count) {
  uint8_t sum = static_cast<uint8_t>(count + (offset >> 8) + (offset & 0xFF) + type);
  char digits[16];
  std::snprintf(digits, sizeof digits, ":%02X%04X%02X", static_cast<unsigned>(count),
                static_cast<unsigned>(offset), static_cast<unsigned>(type));
  std::string line = digits;
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(data[i]));
    line += digits;
    sum = static_cast<uint8_t>(sum + data[i]);
  }
  std::snprintf(digits, sizeof digits, "%02X\r\n", static_cast<unsigned>((0x100 - sum) & 0xFF));
  return line + digits;
}

// Every byte of the program flash, 16 bytes a record, one extended linear record per 64 KB.
std::string FullFlashFile() {
  std::string text;
  uint8_t data[16];
  for (uint32_t address = flash::kImageBase; address < flash::kImageBase + flash::kImageSize;
       address += sizeof data) {
    if (address % 0x10000 == 0) {
      const uint8_t upper[2] = {static_cast<uint8_t>(address >> 24),
                                static_cast<uint8_t>(address >> 16)};
      text += Record(0, flash::kExtendedLinearRecord, upper, 2);
    }
    for (size_t i = 0; i < sizeof data; ++i)
      data[i] = static_cast<uint8_t>(address + i * 7);
    text += Record(static_cast<uint16_t>(address), flash::kDataRecord, data, sizeof data);
  }
  return text + ":00000001FF\r\n";
}

void CheckText(benchmark::State& state, const std::string& text) {
  HexLineList lines;
  for (auto _ : state) {
    HexFileProblem problem;
    benchmark::DoNotOptimize(CheckHexFile(text, &lines, &problem));
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["text_bytes"] = static_cast<double>(text.size());
}

void BM_CheckLargestImage(benchmark::State& state) {
  std::string text;
  for (const std::string& line : LargestImageLines())
    text += line;
  CheckText(state, text);
}
BENCHMARK(BM_CheckLargestImage)->Unit(benchmark::kMillisecond);

void BM_CheckFullFlashFile(benchmark::State& state) {
  CheckText(state, FullFlashFile());
}
BENCHMARK(BM_CheckFullFlashFile)->Unit(benchmark::kMillisecond);
}  // namespace
