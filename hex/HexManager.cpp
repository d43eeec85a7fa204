#include "hex/HexManager.h"

#include <algorithm>

#include "base/Crc16.h"
#include "base/DebugOutput.h"
#include "hex/FlashModel.h"
#include "hex/HexText.h"

namespace {
constexpr char kBadLineText[] = "===========================================Error!!!!!\n";

uint16_t BigEndian16(const uint8_t* bytes) {
  return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}
}  // namespace

uint16_t CHexManager::ReadNextRecord(uint8_t* record, size_t capacity) {
  const HexLineList& lines = Lines();
  if (m_cursor >= lines.size()) {
    return 0;
  }
  const std::string& line = lines[m_cursor];
  if (line.empty() || line[0] != ':' || line.size() > flash::kMaxLineLength) {
    DebugOutput(kBadLineText);
    return 0;
  }
  const int32_t converted = HexTextToBytes(line.c_str() + 1, record, capacity);
  if (converted < 0) {
    DebugOutput(kBadLineText);
    return 0;
  }
  ++m_cursor;
  ++m_recordsRead;
  return static_cast<uint16_t>(converted);
}

bool CHexManager::ResetHexFilePointer() {
  DebugOutput("ResetHexFilePointer\n");
  if (Lines().empty()) {
    return false;
  }
  m_cursor = 0;
  m_recordsRead = 0;
  return true;
}

void CHexManager::Clear() {
  m_hexLines.clear();
  m_borrowed = nullptr;
  m_cursor = 0;
}

void CHexManager::Borrow(const HexLineList* lines) {
  Clear();
  m_borrowed = lines;
}

bool CHexManager::VerifyFlash(uint32_t* StartAdress, uint32_t* ProgLen, uint16_t* crc) {
  DebugOutput(
      "CHexManager::VerifyFlash(unsigned int* StartAdress, unsigned int* ProgLen, unsigned "
      "short* crc)\n");

  // Two walks over the same records: the first finds the range, the second paints it into a
  // model of just that range, so a tablet's update holds the image's size, not the whole flash.
  uint32_t lowest = 0xFFFFFFFFu;
  uint32_t highestEnd = 0;
  bool painted = false;
  bool allInModel = true;
  WalkDataRecords([&](const WalkedRecord& record) {
    if (record.placement == Placement::kOutsideModel)
      allInModel = false;
    if (record.placement != Placement::kInModel)
      return;
    highestEnd = std::max(highestEnd, record.address + record.count);
    lowest = std::min(lowest, record.address);
    painted = true;
  });

  if (!painted) {
    *StartAdress = 0;
    *ProgLen = 0;
    *crc = 0;
  } else {
    const uint32_t start = lowest - lowest % 4;
    const uint32_t length = highestEnd + highestEnd % 4 - start;
    // The end may lie up to 3 bytes past the flash; those bytes read as erased flash.
    m_flashImage.assign(length, flash::kErasedByte);
    WalkDataRecords([&](const WalkedRecord& record) {
      if (record.placement == Placement::kInModel) {
        std::copy(record.data, record.data + record.count,
                  m_flashImage.begin() + (record.address - start));
      }
    });
    *StartAdress = start;
    *ProgLen = length;
    *crc = CalculateCrc(m_flashImage.data(), length);
    // The model is painted again for each check: between checks a tablet's update holds none.
    std::vector<uint8_t>().swap(m_flashImage);
  }
  DebugOutput(
      "End CHexManager::VerifyFlash(unsigned int* StartAdress, unsigned int* ProgLen, unsigned "
      "short* crc)\n");
  return painted && allInModel;
}

void CHexManager::WalkDataRecords(const std::function<void(const WalkedRecord&)>& visit) {
  m_cursor = 0;
  uint32_t segmentBase = 0;
  uint32_t linearBase = 0;
  uint8_t record[flash::kRecordBufferSize];
  for (;;) {
    const uint16_t length = ReadNextRecord(record, sizeof record);
    if (length == 0) {
      break;
    }
    // A record shorter than its header is treated like any record that is not data.
    const uint8_t type = length >= 4 ? record[3] : 0xFF;
    const uint8_t count = record[0];
    if (type == flash::kDataRecord) {
      const uint32_t offset = BigEndian16(record + 1);
      const uint32_t fileAddress = offset + segmentBase + linearBase;
      const uint32_t address = fileAddress | flash::kAddressMark;
      const uint64_t end = uint64_t{address} + count;
      Placement placement = Placement::kOutsideModel;
      if (address >= flash::kBootFlashBoundary) {
        placement = Placement::kBootFlash;
      } else if (address >= flash::kImageBase &&
                 end <= uint64_t{flash::kImageBase} + flash::kImageSize &&
                 size_t{count} + 4 <= length) {
        placement = Placement::kInModel;
      }
      // A record whose line holds fewer bytes than its count hands on only those it holds.
      const uint8_t held =
          static_cast<uint8_t>(std::min<size_t>(count, length >= 4 ? length - 4 : 0));
      visit(WalkedRecord{fileAddress, address, record + 4, held, placement});
    } else if (type == flash::kExtendedLinearRecord && length >= 6) {
      linearBase = uint32_t{BigEndian16(record + 4)} << 16;
      segmentBase = 0;
    } else if (type == flash::kExtendedSegmentRecord && length >= 6) {
      segmentBase = uint32_t{BigEndian16(record + 4)} * flash::kSegmentScale;
      linearBase = 0;
    } else {
      segmentBase = 0;
      linearBase = 0;
    }
  }
}
