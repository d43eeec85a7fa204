/*
 * Checks which device identities Vbl_SetTabletType accepts, the image index it returns for them
 * and the -1 it returns for others. Each row of the table runs as its own test. A separate test
 * checks that two further exports return zero.
 */
#include <gtest/gtest.h>

#include "imagelib/VarnBootLoaderSrc.h"

namespace {
struct TabletCase {
  int vid, pid, mi, fourth;
  int expected;
};

class TabletTypeTest : public testing::TestWithParam<TabletCase> {};

TEST_P(TabletTypeTest, MapsTheNormalModeIdentityToAnImage) {
  const TabletCase& c = GetParam();
  // The stream goes back to decimal for the last two values, so that -1 does not print as
  // ffffffff.
  EXPECT_EQ(Vbl_SetTabletType(c.vid, c.pid, c.mi, c.fourth), c.expected)
      << std::hex << c.vid << ":" << c.pid << " mi " << std::dec << c.mi << " fourth " << c.fourth;
}

// Every refused row but the last differs from an accepted one in a single value, so a failing row
// points at the check that broke.
INSTANTIATE_TEST_SUITE_P(
    Identities, TabletTypeTest,
    testing::Values(TabletCase{0x1A2B, 0x3C01, 2, 0, 0},   // model A
                    TabletCase{0x1A2B, 0x3C02, 2, 0, 2},   // model B
                    TabletCase{0x1A2B, 0x3C01, 2, 1, -1},  // fourth value must be 0
                    TabletCase{0x1A2B, 0x3C02, 2, 1, -1},
                    TabletCase{0x1A2B, 0x3C01, 1, 0, -1},  // wrong interface
                    TabletCase{0x1A2B, 0x3C02, 1, 0, -1},
                    TabletCase{0x1A2B, 0x3C01, -1, 0, -1},  // "any interface" is not a match
                    TabletCase{0x1A2B, 0x3CFF, 2, 0, -1},   // the bootloader identity
                    TabletCase{0x1A2B, 0x3C03, 2, 0, -1},
                    TabletCase{0x1A2C, 0x3C01, 2, 0, -1},  // other vendor
                    TabletCase{0x0000, 0x3C02, 2, 0, -1}, TabletCase{-1, -1, -1, -1, -1}));

TEST(UnusedExports, ReturnZero) {
  EXPECT_EQ(Vbl_GetTabletType(), 0);
  EXPECT_EQ(Vbl_GetBinaryData(1, 2), 0);
  EXPECT_EQ(Vbl_GetBinaryData(-1, 0x7FFFFFFF), 0);
}
}  // namespace
