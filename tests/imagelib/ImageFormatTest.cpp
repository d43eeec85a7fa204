// The images as the updater receives them: well-formed Intel HEX that the host's checksum walk
// accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "hex/HexManager.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "tests/imagelib/PlainImages.h"

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

struct ImageSummary {
  bool bootFlashRecords = false;  // data behind a linear base of 0x1FC0 or above
  bool endOfFile = false;
  size_t dataRecords = 0;
  size_t maxDataBytes = 0;
};

// Checks every record of a CR LF image and summarises it; reports the first fault.
testing::AssertionResult CheckIntelHex(const std::string& text, ImageSummary* summary) {
  uint32_t linearBase = 0;
  size_t position = 0;
  size_t lineNumber = 0;
  while (position < text.size()) {
    ++lineNumber;
    const size_t crlf = text.find("\r\n", position);
    if (crlf == std::string::npos) {
      return testing::AssertionFailure() << "line " << lineNumber << " has no CR LF end";
    }
    const std::string line = text.substr(position, crlf - position);
    position = crlf + 2;
    if (summary->endOfFile) {
      return testing::AssertionFailure() << "line " << lineNumber << " follows the EOF record";
    }
    if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0 ||
        line.find_first_of("\r\n") != std::string::npos) {
      return testing::AssertionFailure() << "line " << lineNumber << " malformed: " << line;
    }
    std::vector<int> bytes;
    for (size_t i = 1; i < line.size(); i += 2) {
      const int high = HexDigit(line[i]);
      const int low = HexDigit(line[i + 1]);
      if (high < 0 || low < 0) {
        return testing::AssertionFailure() << "line " << lineNumber << " not hex: " << line;
      }
      bytes.push_back(high * 16 + low);
    }
    if (static_cast<size_t>(bytes[0]) + 5 != bytes.size()) {
      return testing::AssertionFailure() << "line " << lineNumber << " count mismatch";
    }
    int sum = 0;
    for (int b : bytes)
      sum += b;
    if (sum % 256 != 0) {
      return testing::AssertionFailure() << "line " << lineNumber << " bad checksum: " << line;
    }
    const int type = bytes[3];
    if (type == 0) {
      ++summary->dataRecords;
      summary->maxDataBytes = std::max(summary->maxDataBytes, static_cast<size_t>(bytes[0]));
      const uint32_t address = linearBase + static_cast<uint32_t>(bytes[1] * 256 + bytes[2]);
      summary->bootFlashRecords = summary->bootFlashRecords || address >= 0x1FC00000u;
    } else if (type == 4 && bytes[0] == 2) {
      linearBase = static_cast<uint32_t>(bytes[4] * 256 + bytes[5]) << 16;
    } else if (type == 1 && bytes[0] == 0) {
      summary->endOfFile = true;
    } else {
      return testing::AssertionFailure() << "line " << lineNumber << " unexpected record";
    }
  }
  return testing::AssertionSuccess();
}

void ExpectWellFormedImage(const std::string& text) {
  // 200 KB to 230 KB of text, read as either kilobyte.
  EXPECT_GE(text.size(), 200u * 1024u);
  EXPECT_LE(text.size(), 230u * 1000u);
  ImageSummary summary;
  ASSERT_TRUE(CheckIntelHex(text, &summary));
  EXPECT_TRUE(summary.bootFlashRecords);
  EXPECT_TRUE(summary.endOfFile);
  EXPECT_GT(summary.dataRecords, 1000u);
  // Eleven records share one 1000-byte frame buffer in the link.
  EXPECT_LE(summary.maxDataBytes, 32u);
}

class ImageFormatTest : public testing::TestWithParam<int> {};

TEST_P(ImageFormatTest, RestoredImageIsWellFormedIntelHex) {
  unsigned char* buffer = nullptr;
  int length = 0;
  ASSERT_GT(Vbl_EncryptHex(GetParam(), &buffer, &length), 0);
  const std::string text(reinterpret_cast<char*>(buffer), static_cast<size_t>(length));
  std::free(buffer);
  ExpectWellFormedImage(text);
}

TEST_P(ImageFormatTest, ChecksumWalkStartsAtProgramFlash) {
  CHexManager hex;
  ASSERT_EQ(Vbl_GetAsciiData(GetParam(), &hex.m_hexLines), 1);
  uint32_t start = 0;
  uint32_t length = 0;
  uint16_t crc = 0;
  EXPECT_TRUE(hex.VerifyFlash(&start, &length, &crc));
  // The walk reads every line: no line (a lone colon, say) ends programming or checking early.
  EXPECT_EQ(hex.m_cursor, hex.m_hexLines.size());
  EXPECT_EQ(start, 0x9D000000u);
  // The images hold contiguous program data well beyond one 64 KB segment.
  EXPECT_GT(length, 0x10000u);
  EXPECT_EQ(length % 4, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageFormatTest, testing::Values(0, 1, 2));

TEST(UnselectedImage, Resource105IsWellFormedToo) {
  ExpectWellFormedImage(ReadPlainImage(105));
}
}  // namespace
