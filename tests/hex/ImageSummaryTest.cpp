// What an image gives the tablet, in the words the programs print: the counts name what they
// count, and the data the checksum walk leaves out is named with the file's own addresses.
#include <gtest/gtest.h>

#include <string>

#include "hex/ImageSummary.h"
#include "tests/hex/HexLines.h"

namespace {
const std::string kEof = ":00000001FF\n";

HexLineList Lines(const std::string& text) {
  HexLineList lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start) + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

TEST(ImageSummaryTest, BootFlashDataIsNamedAsLeftOutWithTheFilesAddresses) {
  const ImageSummary summary = SummarizeImage(
      Lines(LinearLine(0x1D00) + HexLine(0, 0, {1, 2, 3, 4}) + HexLine(0x10, 0, {5, 6}) +
            LinearLine(0x1FC0) + HexLine(0, 0, {7, 8, 9}) + HexLine(0x20, 0, {0}) + kEof));
  EXPECT_EQ(LinesText(summary), "7 lines (4 data records)");
  EXPECT_EQ(DataText(summary.inFlash),
            "2 data records (6 bytes) at file addresses 1D000000 to "
            "1D000011");
  EXPECT_TRUE(summary.checkable);
  EXPECT_EQ(RangeText(summary).rfind("20 bytes of flash from 9D000000 to 9D000013, CRC-16 0x", 0),
            0u)
      << RangeText(summary);
  const std::vector<std::string> leftOut = LeftOutTexts(summary);
  ASSERT_EQ(leftOut.size(), 1u);
  EXPECT_EQ(leftOut[0],
            "left out of the checksum: 2 data records (4 bytes) at file addresses 1FC00000 to "
            "1FC00020, in boot flash (placed at 9FC00000 and above); sent to the tablet as they "
            "are");
}

TEST(ImageSummaryTest, DataAtAddressZeroIsNamedThere) {
  // No address record: the data lies at 0 in the file, placed at 80000000.
  const ImageSummary summary = SummarizeImage(Lines(HexLine(0, 0, {1, 2}) + kEof));
  EXPECT_FALSE(summary.checkable);
  EXPECT_EQ(RangeText(summary), "no data in the program flash: cannot be checked");
  const std::vector<std::string> leftOut = LeftOutTexts(summary);
  ASSERT_EQ(leftOut.size(), 1u);
  EXPECT_NE(leftOut[0].find("1 data record (2 bytes) at file addresses 00000000 to 00000001, "
                            "outside the program flash (9D000000 to 9D4FFFFF once placed)"),
            std::string::npos)
      << leftOut[0];
}

TEST(ImageSummaryTest, AnImageWithNothingLeftOutSaysNothingOfIt) {
  const ImageSummary summary =
      SummarizeImage(Lines(LinearLine(0x1D00) + HexLine(0, 0, {1}) + kEof));
  EXPECT_EQ(LinesText(summary), "3 lines (1 data record)");
  EXPECT_TRUE(LeftOutTexts(summary).empty());
}
}  // namespace
