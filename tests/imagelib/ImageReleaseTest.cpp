/*
 * Tests the search for a USB device descriptor and its release number, first in small made-up
 * data, then in the plain images. Record builds the Intel HEX lines and HexCases combines them
 * into texts with a known answer. In these searches a vendor or product id of 0 accepts any id.
 * The export tests then hold Vbl_GetImageRelease to the result of the same search, so they rely on
 * the earlier tests having pinned that search down.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imagelib/DeviceDescriptor.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "tests/imagelib/PlainImages.h"

namespace {
// A device descriptor of 1A2B:3C01 with bcdDevice 0x0207.
const std::vector<uint8_t> kDescriptor = {18,   0x01, 0x00, 0x02, 0,    0, 0, 64, 0x2B,
                                          0x1A, 0x01, 0x3C, 0x07, 0x02, 1, 2, 3,  1};

// Builds one line from count, offset with its high byte first, type, data and checksum. Record(0,
// 4, {0x1D, 0x00}) sums 02 00 00 04 1D 00 to 0x23, so the checksum is 0xDD and the line is
// ":020000041D00DD" with CR LF. The count is a single byte, so data may hold at most 255 bytes.
std::string Record(uint16_t offset, uint8_t type, const std::vector<uint8_t>& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()),
                                static_cast<uint8_t>(offset >> 8),
                                static_cast<uint8_t>(offset & 0xFF), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (const uint8_t b : bytes)
    sum = static_cast<uint8_t>(sum + b);
  // Makes all bytes of the record add up to 0 modulo 256. For a sum of 0 the cast turns 0x100 into
  // 0.
  bytes.push_back(static_cast<uint8_t>(0x100 - sum));
  std::string line = ":";
  for (const uint8_t b : bytes) {
    line += kDigits[b >> 4];
    line += kDigits[b & 15];
  }
  return line + "\r\n";
}

// One text with the ids to ask for and the expected answer; release counts only where found is
// true.
struct HexCase {
  const char* name;
  std::string text;
  uint16_t vendorId;
  uint16_t productId;
  bool found;
  uint16_t release;
};

std::vector<HexCase> HexCases() {
  // Seven bytes at 0x10 end at 0x16, so a tail at 0x17 continues them and one at 0x18 leaves a
  // hole. The ids lie in the tail, so neither half is enough alone.
  const std::vector<uint8_t> head(kDescriptor.begin(), kDescriptor.begin() + 7);
  const std::vector<uint8_t> tail(kDescriptor.begin() + 7, kDescriptor.end());
  std::vector<uint8_t> otherVendor = kDescriptor;
  // Byte 8 is the low half of the little-endian vendor id, which becomes 0x1A99.
  otherVendor[8] = 0x99;
  std::vector<uint8_t> tooShort = kDescriptor;
  // The first byte is the descriptor's stated length, 18 for a device descriptor. The other bytes
  // stay valid, so only the length can rule it out.
  tooShort[0] = 9;
  const std::string end = Record(0, 1, {});
  const std::string base = Record(0, 4, {0x1D, 0x00});
  return {
      {"whole", base + Record(0x10, 0, kDescriptor) + end, 0, 0, true, 0x0207},
      {"across two records", base + Record(0x10, 0, head) + Record(0x17, 0, tail) + end, 0, 0, true,
       0x0207},
      // A gap between the records: the halves are not one descriptor.
      {"split by a gap", base + Record(0x10, 0, head) + Record(0x18, 0, tail) + end, 0, 0, false,
       0},
      {"identity asked for", base + Record(0x10, 0, kDescriptor) + end, 0x1A2B, 0x3C01, true,
       0x0207},
      {"another product", base + Record(0x10, 0, kDescriptor) + end, 0x1A2B, 0x3C02, false, 0},
      {"another vendor", base + Record(0x10, 0, otherVendor) + end, 0x1A2B, 0, false, 0},
      {"not a descriptor's length", base + Record(0x10, 0, tooShort) + end, 0, 0, false, 0},
      // Data after the end-of-file record is not the image's.
      {"after the end", base + end + Record(0x10, 0, kDescriptor), 0, 0, false, 0},
      {"no data", base + end, 0, 0, false, 0},
  };
}

TEST(DeviceDescriptorTest, FindsTheReleaseOfTheDescriptorInHexData) {
  for (const HexCase& c : HexCases()) {
    SCOPED_TRACE(c.name);
    uint16_t release = 0xFFFF;
    EXPECT_EQ(
        FindHexDescriptorRelease(c.text.data(), c.text.size(), c.vendorId, c.productId, &release),
        c.found);
    if (c.found) {
      EXPECT_EQ(release, c.release);
    }
  }
}

TEST(DeviceDescriptorTest, FindsTheDescriptorAtTheEndOfTheBytes) {
  std::vector<uint8_t> bytes(100, 0xFF);
  // The 18 bytes fill offsets 100 to 117, so a search that stops one position early misses them.
  bytes.insert(bytes.end(), kDescriptor.begin(), kDescriptor.end());
  uint16_t release = 0;
  ASSERT_TRUE(FindDescriptorRelease(bytes.data(), bytes.size(), 0x1A2B, 0x3C01, &release));
  EXPECT_EQ(release, 0x0207);
  bytes.pop_back();  // its last byte cut off
  // Asks for any id, so the miss can only come from the 17 bytes that are left.
  EXPECT_FALSE(FindDescriptorRelease(bytes.data(), bytes.size(), 0, 0, &release));
}

class ImageReleaseExportTest : public testing::TestWithParam<int> {};

// The export gives the release of the descriptor the committed image carries, for the model
// the image is made for.
TEST_P(ImageReleaseExportTest, IsTheReleaseOfTheImagesDescriptor) {
  const int index = GetParam();
  const std::string plain = ReadPlainImage(kResourceOfImage[index]);
  ASSERT_FALSE(plain.empty());
  uint16_t release = 0;
  ASSERT_TRUE(FindHexDescriptorRelease(plain.data(), plain.size(), 0x1A2B, 0, &release));
  // Rules out a zero release, so the comparison below cannot pass on an empty value.
  EXPECT_NE(release, 0);
  EXPECT_EQ(Vbl_GetImageRelease(index), release);
}

INSTANTIATE_TEST_SUITE_P(Indices, ImageReleaseExportTest, testing::Values(0, 1, 2));

TEST(ImageReleaseExportTest, IsMinusOneForAnUnknownIndex) {
  for (const int index : {-1, 3, -2147483647 - 1})
    EXPECT_EQ(Vbl_GetImageRelease(index), -1) << index;
}

// The tablets' images carry their own model's identity: the simulated tablet finds the
// release in its flash by it.
TEST(ImageReleaseExportTest, ImagesNameTheirModel) {
  const struct {
    int index;
    // Image 1 has no entry; the test above looks it up by vendor alone.
    uint16_t productId;
  } models[] = {{0, 0x3C01}, {2, 0x3C02}};
  for (const auto& model : models) {
    const std::string plain = ReadPlainImage(kResourceOfImage[model.index]);
    uint16_t release = 0;
    EXPECT_TRUE(
        FindHexDescriptorRelease(plain.data(), plain.size(), 0x1A2B, model.productId, &release))
        << model.index;
  }
}
}  // namespace
