#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/hid/ReportDescriptor.h"

namespace {
using Bytes = std::vector<uint8_t>;

// A boot keyboard: 8 input bytes (modifiers, reserved, six keys), 1 output byte (five LEDs and
// three bits of padding).
const Bytes kKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};
// A vendor interface with 64-byte reports both ways, as a bootloader has (two-byte usage page).
const Bytes kBootloader = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00,
                           0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01,
                           0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
// Two reports with IDs: the largest input report counts, without its ID byte.
const Bytes kWithIds = {0x85, 0x01, 0x75, 0x08, 0x95, 0x04, 0x81, 0x02,
                        0x85, 0x02, 0x95, 0x10, 0x81, 0x02, 0x91, 0x02};
// Push keeps the size and count; after Pop the output uses them again.
const Bytes kPushPop = {0x75, 0x08, 0x95, 0x40, 0xA4, 0x95, 0x02, 0x81, 0x02, 0xB4, 0x91, 0x02};
// A long item (skipped whole) before a 64-byte input report.
const Bytes kLongItem = {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x40, 0x81, 0x02};

TEST(ReportDescriptorTest, SizesOfInputAndOutputReports) {
  struct Case {
    const char* name;
    Bytes descriptor;
    HidReportSizes sizes;
  } cases[] = {
      {"keyboard", kKeyboard, {8, 1, false}},   {"bootloader", kBootloader, {64, 64, false}},
      {"report IDs", kWithIds, {16, 16, true}}, {"push and pop", kPushPop, {2, 64, false}},
      {"long item", kLongItem, {64, 0, false}}, {"empty", {}, {0, 0, false}},
  };
  for (const Case& c : cases) {
    HidReportSizes sizes{99, 99, true};
    ASSERT_TRUE(ParseReportSizes(c.descriptor.data(), c.descriptor.size(), &sizes)) << c.name;
    EXPECT_EQ(sizes.input, c.sizes.input) << c.name;
    EXPECT_EQ(sizes.output, c.sizes.output) << c.name;
    EXPECT_EQ(sizes.reportIds, c.sizes.reportIds) << c.name;
  }
}

TEST(ReportDescriptorTest, ADescriptorCutInsideAnItemIsRefused) {
  const Bytes cases[] = {
      {0x75},                    // item without its data byte
      {0x27, 0xFF, 0xFF},        // four data bytes announced, two there
      {0xFE, 0x05, 0x10, 0x00},  // long item longer than what is left
      Bytes(17, 0xA4),           // Push deeper than the stack
  };
  for (const Bytes& descriptor : cases) {
    HidReportSizes sizes{7, 7, true};
    EXPECT_FALSE(ParseReportSizes(descriptor.data(), descriptor.size(), &sizes));
    EXPECT_EQ(sizes.input, 7u);
  }
}

TEST(ReportDescriptorTest, HugeSizesAndCountsDoNotOverflow) {
  // Report size and count of 0xFFFFFFFF, many times over.
  Bytes descriptor;
  for (int i = 0; i < 50; ++i) {
    descriptor.insert(descriptor.end(),
                      {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02});
  }
  HidReportSizes sizes;
  ASSERT_TRUE(ParseReportSizes(descriptor.data(), descriptor.size(), &sizes));
  EXPECT_GT(sizes.input, 64u);
  EXPECT_EQ(sizes.output, 0u);
}
}  // namespace
