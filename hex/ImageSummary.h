#pragma once
// What an image gives the tablet, as the update computes it: its lines and data records, the
// flash range with its CRC-16, and the data the checksum walk leaves out, each with the file's
// own addresses. The console program and VarnImageInfo describe images with the same words.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hex/HexLineList.h"

struct DataRecordSpan {
  size_t records = 0;
  uint64_t bytes = 0;
  uint32_t fileLowest = 0xFFFFFFFFu;  // the file's own addresses of the data
  uint64_t fileEnd = 0;               // one past the highest
};

struct ImageSummary {
  size_t lines = 0;  // every line sent to the tablet; progress counts these
  size_t dataRecords = 0;
  DataRecordSpan inFlash;    // painted into the flash model
  DataRecordSpan bootFlash;  // at or above 9FC00000: sent, left out of range and checksum
  DataRecordSpan outside;    // below it but outside the flash model: the image cannot be checked
  bool checkable = false;    // VerifyFlash's answer
  uint32_t start = 0;        // the flash range and its CRC-16, as READ_CRC carries them
  uint32_t length = 0;
  uint16_t crc = 0;
};

ImageSummary SummarizeImage(const HexLineList& lines);

// "2788 lines (2784 data records)"
std::string LinesText(const ImageSummary& summary);
// "88928 bytes of flash from 9D000000 to 9D015B5F, CRC-16 0x582F" (or why it cannot be checked)
std::string RangeText(const ImageSummary& summary);
// "2779 data records (88912 bytes) at file addresses 1D000000 to 1D015B4F"
std::string DataText(const DataRecordSpan& span);
// One sentence for each kind of data that the checksum walk leaves out.
std::vector<std::string> LeftOutTexts(const ImageSummary& summary);
