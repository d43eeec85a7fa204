// Hex lines as an image might hold them: the record reader with a caller buffer of any size,
// the hex text conversion, the checksum walk over the flash model, and the whole-file check of
// an image file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "hex/FlashModel.h"
#include "hex/HexFileCheck.h"
#include "hex/HexManager.h"
#include "hex/HexText.h"

namespace {
constexpr uint8_t kCanary = 0xA5;

// HexTextToBytes stores at most `capacity` bytes and, refusing, stores none.
void CheckConversion(const std::string& text, size_t capacity) {
  std::vector<uint8_t> buffer(capacity + 8, kCanary);
  const int32_t stored = HexTextToBytes(text.c_str(), buffer.data(), capacity);
  const size_t pairs = [&] {
    size_t n = 0;
    while (n * 2 + 1 < text.size() + 1 && text.c_str()[n * 2] != '\0' &&
           text.c_str()[n * 2 + 1] != '\0') {
      ++n;
    }
    return n;
  }();
  if (pairs > capacity) {
    FUZZ_CHECK(stored == -1);
  } else {
    FUZZ_CHECK(stored == static_cast<int32_t>(pairs));
  }
  const size_t kept = stored > 0 ? static_cast<size_t>(stored) : 0;
  for (size_t i = kept; i < buffer.size(); ++i) {
    FUZZ_CHECK(buffer[i] == kCanary);
  }
}

// A file the whole-file check accepts is one the update can program and check: every line a
// record, every data record in the flash model or the (bounded) boot flash, one value for each
// address (painted here byte by byte, apart from the check's own sweep), and a range the walk
// checks.
void CheckWholeFile(const std::string& text) {
  HexLineList lines = {"left over\n"};
  HexFileProblem problem;
  if (!CheckHexFile(text, &lines, &problem)) {
    FUZZ_CHECK(lines.empty());
    FUZZ_CHECK(problem.line >= 1);
    FUZZ_CHECK(!problem.reason.empty());
    return;
  }
  CHexManager hex;
  hex.m_hexLines = lines;
  for (const std::string& line : hex.m_hexLines)
    FUZZ_CHECK(line.size() >= 2 && line[0] == ':' && line.back() == '\n');
  std::map<uint64_t, uint8_t> painted;
  hex.WalkDataRecords([&](const CHexManager::WalkedRecord& record) {
    FUZZ_CHECK(record.placement != CHexManager::Placement::kOutsideModel);
    // Nothing beyond the boot flash: no uncached alias, no address of no flash.
    if (record.placement == CHexManager::Placement::kBootFlash)
      FUZZ_CHECK(uint64_t{record.address} + record.count <= 0x9FC03000u);
    for (size_t i = 0; i < record.count; ++i) {
      const auto at = painted.emplace(uint64_t{record.address} + i, record.data[i]);
      FUZZ_CHECK(at.first->second == record.data[i]);
    }
  });
  FUZZ_CHECK(hex.m_cursor == hex.m_hexLines.size());
  uint32_t start = 0;
  uint32_t length = 0;
  uint16_t crc = 0;
  FUZZ_CHECK(hex.VerifyFlash(&start, &length, &crc));
  FUZZ_CHECK(length > 0);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const size_t capacity = provider.ConsumeIntegralInRange<size_t>(0, 600);
  const std::string text = provider.ConsumeRemainingBytesAsString();

  CHexManager hex;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    end = end == std::string::npos ? text.size() : end + 1;
    hex.m_hexLines.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  hex.m_totalRecords = static_cast<int32_t>(hex.m_hexLines.size());
  for (const std::string& line : hex.m_hexLines) {
    CheckConversion(line, capacity);
  }

  // Records into a buffer of exactly `capacity` bytes (ASan guards its end).
  std::vector<uint8_t> record(capacity);
  if (hex.ResetHexFilePointer()) {
    int32_t delivered = 0;
    for (;;) {
      const size_t cursor = hex.m_cursor;
      const uint16_t got = hex.ReadNextRecord(record.data(), record.size());
      FUZZ_CHECK(got <= capacity);
      if (hex.m_cursor == cursor) {
        FUZZ_CHECK(got == 0);  // a line that is not consumed gives nothing
        break;
      }
      FUZZ_CHECK(hex.m_cursor == cursor + 1);
      ++delivered;
    }
    FUZZ_CHECK(hex.m_recordsRead == delivered);
    FUZZ_CHECK(hex.m_cursor <= hex.m_hexLines.size());
  }

  // Where programming would stop: the first line that gives no record in the walk's buffer.
  std::vector<uint8_t> walkBuffer(flash::kRecordBufferSize);
  size_t programmedTo = 0;
  if (hex.ResetHexFilePointer()) {
    while (hex.ReadNextRecord(walkBuffer.data(), walkBuffer.size()) != 0) {
    }
    programmedTo = hex.m_cursor;
  }

  // The walk ends there too; its range lies inside the flash model (its end may grow by up
  // to 3 bytes of erased flash) and starts on a multiple of 4.
  uint32_t start = 0;
  uint32_t length = 0;
  uint16_t crc = 0;
  hex.VerifyFlash(&start, &length, &crc);
  FUZZ_CHECK(hex.m_cursor == programmedTo);
  if (length > 0) {
    FUZZ_CHECK(start >= flash::kImageBase);
    FUZZ_CHECK(start % 4 == 0);
    FUZZ_CHECK(uint64_t{start} + length <= uint64_t{flash::kImageBase} + flash::kImageSize + 3);
  }

  CheckWholeFile(text);
  return 0;
}
