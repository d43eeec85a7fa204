#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Crc16.h"
#include "hex/FlashModel.h"
#include "hex/HexManager.h"
#include "tests/hex/HexLines.h"

namespace {
using Bytes = std::vector<uint8_t>;

struct Range {
  bool valid;
  uint32_t start;
  uint32_t length;
  uint16_t crc;
};

Range Verify(CHexManager& hex) {
  Range r{};
  r.valid = hex.VerifyFlash(&r.start, &r.length, &r.crc);
  return r;
}

void Load(CHexManager& hex, const std::vector<std::string>& lines) {
  hex.Clear();
  hex.m_hexLines = lines;
  hex.m_totalRecords = static_cast<int32_t>(lines.size());
  hex.m_recordsRead = 0;
}
}  // namespace

TEST(ReadNextRecord, ConvertsALinearAddressRecord) {
  CHexManager hex;
  Load(hex, {":020000041D00DD\n"});
  uint8_t record[256];
  ASSERT_EQ(hex.ReadNextRecord(record, sizeof record), 7);
  EXPECT_EQ(Bytes(record, record + 7), (Bytes{0x02, 0x00, 0x00, 0x04, 0x1D, 0x00, 0xDD}));
  EXPECT_EQ(hex.m_recordsRead, 1);
  EXPECT_EQ(hex.ReadNextRecord(record, sizeof record), 0) << "end of the list";
}

TEST(ReadNextRecord, EndOfFileRecord) {
  CHexManager hex;
  Load(hex, {":00000001FF\n"});
  uint8_t record[256];
  ASSERT_EQ(hex.ReadNextRecord(record, sizeof record), 5);
  EXPECT_EQ(Bytes(record, record + 5), (Bytes{0x00, 0x00, 0x00, 0x01, 0xFF}));
}

TEST(ReadNextRecord, StopsAtALineWithoutColonAndStaysThere) {
  for (const std::string bad : {"", "\n", "020000041D00DD\n", "#comment\n"}) {
    CHexManager hex;
    Load(hex, {LinearLine(0x1D00), HexLine(0, 0, {1, 2, 3}), bad, HexLine(4, 0, {9})});
    uint8_t record[256];
    EXPECT_EQ(hex.ReadNextRecord(record, sizeof record), 7);
    EXPECT_EQ(hex.ReadNextRecord(record, sizeof record), 8);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(hex.ReadNextRecord(record, sizeof record), 0) << "'" << bad << "'";
    }
    EXPECT_EQ(hex.m_recordsRead, 2);
    EXPECT_EQ(hex.m_cursor, 2u);
    // The walk paints only the first two lines.
    const Range r = Verify(hex);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.start, 0x9D000000u);
    EXPECT_EQ(r.length, 3u + 3u);  // end 0x9D000003 grows by its remainder 3
  }
}

TEST(ReadNextRecord, ColonOnlyLineIsConsumedWithoutBytes) {
  CHexManager hex;
  Load(hex, {":\n", HexLine(0, 0, {1})});
  uint8_t record[256];
  EXPECT_EQ(hex.ReadNextRecord(record, sizeof record), 0);
  EXPECT_EQ(hex.m_cursor, 1u);
  EXPECT_EQ(hex.m_recordsRead, 1);
  EXPECT_EQ(hex.ReadNextRecord(record, sizeof record), 6);
}

TEST(ReadNextRecord, RefusesLinesAndRecordsThatDoNotFit) {
  // A line of 1000 characters (over the 999 a line may hold) is refused and not consumed.
  const std::string longLine = ":" + std::string(998, '0') + "\n";
  ASSERT_EQ(longLine.size(), 1000u);
  CHexManager hex;
  Load(hex, {longLine});
  std::vector<uint8_t> big(600, 0xEE);
  EXPECT_EQ(hex.ReadNextRecord(big.data(), big.size()), 0);
  EXPECT_EQ(hex.m_cursor, 0u);
  for (uint8_t b : big)
    ASSERT_EQ(b, 0xEE);

  // A line of exactly 999 characters is taken.
  Load(hex, {":" + std::string(996, '0') + "\n"});
  EXPECT_EQ(hex.ReadNextRecord(big.data(), big.size()), 498);

  // A record bigger than the caller's buffer is refused without writing past it.
  Load(hex, {HexLine(0, 0, Bytes(20, 0xAB))});
  uint8_t small[8] = {};
  EXPECT_EQ(hex.ReadNextRecord(small, sizeof small), 0);
  EXPECT_EQ(hex.m_cursor, 0u);
  EXPECT_EQ(hex.m_recordsRead, 0);
}

TEST(ResetHexFilePointer, EmptyListChangesNothing) {
  CHexManager hex;
  hex.m_recordsRead = 5;
  EXPECT_FALSE(hex.ResetHexFilePointer());
  EXPECT_EQ(hex.m_recordsRead, 5);
  Load(hex, {HexLine(0, 0, {1})});
  uint8_t record[256];
  hex.ReadNextRecord(record, sizeof record);
  EXPECT_TRUE(hex.ResetHexFilePointer());
  EXPECT_EQ(hex.m_cursor, 0u);
  EXPECT_EQ(hex.m_recordsRead, 0);
}

TEST(VerifyFlash, RangeGrowsByTheEndsRemainder) {
  CHexManager hex;
  Load(hex, {LinearLine(0x1D00), HexLine(0x0002, 0, {0x11, 0x22, 0x33}),
             HexLine(0x0010, 0, {0x44, 0x55, 0x66}), ":00000001FF\n"});
  const Range r = Verify(hex);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.start, 0x9D000000u);
  EXPECT_EQ(r.length, 22u);
  Bytes expected(22, 0xFF);
  expected[2] = 0x11, expected[3] = 0x22, expected[4] = 0x33;
  expected[0x10] = 0x44, expected[0x11] = 0x55, expected[0x12] = 0x66;
  EXPECT_EQ(r.crc, CalculateCrc(expected.data(), 22));
}

TEST(VerifyFlash, LaterRecordsOverwriteEarlierOnes) {
  CHexManager hex;
  Load(hex, {LinearLine(0x1D00), HexLine(0, 0, {1, 2, 3, 4}), HexLine(1, 0, {9})});
  const Range r = Verify(hex);
  const Bytes expected = {1, 9, 3, 4};
  EXPECT_EQ(r.length, 4u);
  EXPECT_EQ(r.crc, CalculateCrc(expected.data(), 4));
}

TEST(VerifyFlash, BootFlashRecordsStayOut) {
  CHexManager hex;
  Load(hex, {LinearLine(0x1D00), HexLine(0x0100, 0, {1, 2, 3, 4}), LinearLine(0x1FC0),
             HexLine(0, 0, {5, 6, 7, 8}), HexLine(0x2FF0, 0, {9})});
  const Range r = Verify(hex);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.start, 0x9D000100u);
  EXPECT_EQ(r.length, 4u);
}

TEST(VerifyFlash, OnlyBootFlashRecordsGiveNoRange) {
  CHexManager hex;
  Load(hex, {LinearLine(0x1FC0), HexLine(0, 0, {5, 6, 7, 8})});
  const Range r = Verify(hex);
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(r.start, 0u);
  EXPECT_EQ(r.length, 0u);
  EXPECT_EQ(r.crc, 0u);
}

TEST(VerifyFlash, EmptyListGivesNoRange) {
  CHexManager hex;
  EXPECT_FALSE(Verify(hex).valid);
}

TEST(VerifyFlash, ZeroLengthRecordStillMarksTheRange) {
  CHexManager hex;
  Load(hex, {LinearLine(0x1D00), HexLine(0x0008, 0, {}), HexLine(0x0010, 0, {7, 7, 7, 7})});
  const Range r = Verify(hex);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.start, 0x9D000008u);
  EXPECT_EQ(r.length, 12u);
}

TEST(VerifyFlash, RecordsAfterEndOfFileUseBaseZeroAndFailTheCheck) {
  // After the end-of-file record both bases are 0, so the record lands at 0x80000010, outside
  // the flash: the host cannot check such an image.
  CHexManager hex;
  Load(hex,
       {LinearLine(0x1D00), HexLine(0, 0, {1, 2, 3, 4}), ":00000001FF\n", HexLine(0x0010, 0, {5})});
  const Range r = Verify(hex);
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(r.start, 0x9D000000u) << "the records in the flash still give the range";
  EXPECT_EQ(r.length, 4u);
}

TEST(VerifyFlash, RecordsOutsideTheFlashModelFailTheCheck) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
  } cases[] = {
      {"below the flash", {LinearLine(0x1C00), HexLine(0xFFF0, 0, {1})}},
      {"across its end", {LinearLine(0x1D4F), HexLine(0xFFFE, 0, {1, 2, 3})}},
      {"after it", {LinearLine(0x1D50), HexLine(0, 0, {1})}},
      {"count beyond the line", {LinearLine(0x1D00), ":10000000AA\n"}},
  };
  for (const auto& c : cases) {
    CHexManager hex;
    Load(hex, c.lines);
    EXPECT_FALSE(Verify(hex).valid) << c.what;
  }
}

TEST(VerifyFlash, LastBytesOfTheFlashAreCoveredWithoutOverrun) {
  // End 0x9D4FFFFF grows by 3 past the flash; those bytes count as erased.
  CHexManager hex;
  Load(hex, {LinearLine(0x1D4F), HexLine(0xFFFC, 0, {1, 2, 3})});
  const Range r = Verify(hex);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.start, 0x9D4FFFFCu);
  EXPECT_EQ(r.length, 6u);
  const Bytes expected = {1, 2, 3, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(r.crc, CalculateCrc(expected.data(), 6));
}

// A segment base is its value times 16: at most 0x10FFEF with the offset, so with the address
// mark every segment-based record lies below the program flash, and an image holding one is
// never programmed (the whole-file check names the address, see HexFileCheckTest). A segment
// read as a linear base would reach the flash; a segment record replaces the linear base.
TEST(VerifyFlash, SegmentBasedDataNeverReachesTheFlash) {
  CHexManager hex;
  // Read as linear, 0x1D00 would place the byte at 0x9D000020, inside.
  Load(hex, {LinearLine(0x1D00), HexLine(0, 0, {1}), HexLine(0, 2, {0x1D, 0x00}),
             HexLine(0x20, 0, {2})});
  EXPECT_FALSE(Verify(hex).valid);
  // Segment 0 clears the linear base: the record after it lies at 0x80000020, outside.
  Load(hex, {LinearLine(0x1D00), HexLine(0, 0, {1}), HexLine(0, 2, {0x00, 0x00}),
             HexLine(0x20, 0, {2})});
  EXPECT_FALSE(Verify(hex).valid);
  // A linear record after a segment one sets the base again.
  Load(hex, {HexLine(0, 2, {0xD0, 0x00}), LinearLine(0x1D00), HexLine(0x20, 0, {1})});
  const Range r = Verify(hex);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.start, 0x9D000020u);
}

TEST(VerifyFlash, LeavesTheCursorWhereTheWalkEnded) {
  CHexManager hex;
  Load(hex, {LinearLine(0x1D00), HexLine(0, 0, {1}), "bad\n", HexLine(4, 0, {2})});
  Verify(hex);
  EXPECT_EQ(hex.m_cursor, 2u);
}
