/*
 * Sums up an image by running it through the checksum walk, then puts the result into words.
 * SummarizeImage sorts the data records into three spans by placement and takes the range and CRC
 * from VerifyFlash. The text functions only read the finished summary. Spans hold the file's own
 * addresses, while the range holds placed ones, so the two can differ for the same bytes.
 */
#include "hex/ImageSummary.h"

#include <algorithm>
#include <cstdio>

#include "hex/FlashModel.h"
#include "hex/HexManager.h"

namespace {
// `digits` is a minimum width, padded with zeros; the buffer has room for the 16 digits of a full
// 64-bit value and the NUL.
std::string Hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string Count(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string SentAsTheyAre(const DataRecordSpan& span) {
  return span.records == 1 ? "sent to the tablet as it is" : "sent to the tablet as they are";
}

void Add(DataRecordSpan* span, const CHexManager::WalkedRecord& record) {
  ++span->records;
  span->bytes += record.count;
  span->fileLowest = std::min(span->fileLowest, record.fileAddress);
  // Widened before adding: 16 bytes at FFFFFFF0 end at 100000000, where a 32-bit sum would wrap to
  // 0 and lose to any earlier end.
  span->fileEnd = std::max(span->fileEnd, uint64_t{record.fileAddress} + record.count);
}
}  // namespace

ImageSummary SummarizeImage(const HexLineList& lines) {
  ImageSummary summary;
  CHexManager hex;
  // The lines are borrowed, not copied; `lines` outlives this local manager.
  hex.Borrow(&lines);
  summary.lines = lines.size();
  hex.WalkDataRecords([&](const CHexManager::WalkedRecord& record) {
    ++summary.dataRecords;
    switch (record.placement) {
      case CHexManager::Placement::kInModel:
        Add(&summary.inFlash, record);
        break;
      case CHexManager::Placement::kBootFlash:
        Add(&summary.bootFlash, record);
        break;
      case CHexManager::Placement::kOutsideModel:
        Add(&summary.outside, record);
        break;
    }
  });
  summary.checkable = hex.VerifyFlash(&summary.start, &summary.length, &summary.crc);
  return summary;
}

std::string LinesText(const ImageSummary& summary) {
  return Count(summary.lines, "line", "lines") + " (" +
         Count(summary.dataRecords, "data record", "data records") + ")";
}

std::string RangeText(const ImageSummary& summary) {
  // Tested first because the inclusive end below subtracts 1, which needs at least one byte. With
  // 88928 (15B60 hex) bytes from 9D000000, the last address is 9D015B5F.
  if (summary.length == 0)
    return "no data in the program flash: cannot be checked";
  std::string text = std::to_string(summary.length) + " bytes of flash from " +
                     Hex(summary.start, 8) + " to " +
                     Hex(uint64_t{summary.start} + summary.length - 1, 8);
  if (summary.checkable)
    return text + ", CRC-16 0x" + Hex(summary.crc, 4);
  return text + ", cannot be checked on this computer";
}

std::string DataText(const DataRecordSpan& span) {
  std::string text = Count(span.records, "data record", "data records") + " (" +
                     Count(span.bytes, "byte", "bytes") + ")";
  // Data records may carry no bytes. One such record at address 0 leaves fileEnd at 0, and fileEnd
  // - 1 would wrap to a 16-digit address.
  if (span.bytes == 0)
    return text + " at file address " + Hex(span.fileLowest, 8);
  return text + " at file addresses " + Hex(span.fileLowest, 8) + " to " + Hex(span.fileEnd - 1, 8);
}

// The result is empty when the walk left nothing out. The spans give file addresses, but the
// limits quoted beside them apply to placed addresses, hence the wording "placed".
std::vector<std::string> LeftOutTexts(const ImageSummary& summary) {
  std::vector<std::string> texts;
  if (summary.bootFlash.records > 0) {
    texts.push_back("left out of the checksum: " + DataText(summary.bootFlash) +
                    ", in boot flash (placed at " + Hex(flash::kBootFlashBoundary, 8) +
                    " and above); " + SentAsTheyAre(summary.bootFlash));
  }
  if (summary.outside.records > 0) {
    texts.push_back("left out of the checksum: " + DataText(summary.outside) +
                    ", outside the program flash (" + Hex(flash::kImageBase, 8) + " to " +
                    Hex(flash::kImageBase + flash::kImageSize - 1, 8) + " once placed); " +
                    SentAsTheyAre(summary.outside) + ", and the image cannot be checked");
  }
  return texts;
}
