// The simulated flash in pages: reads as erased until programmed, programming ANDs across page
// boundaries, and an erase gives every page back.
#include <gtest/gtest.h>

#include <vector>

#include "sim/SimFlash.h"

namespace {
TEST(SimFlashTest, ProgramsAcrossPagesAndErasesToNothing) {
  SimFlash flash(3 * SimFlash::kPageSize + 10);
  EXPECT_EQ(flash.PagesInUse(), 0u);
  EXPECT_EQ(flash.Read(0), 0xFF);
  EXPECT_EQ(flash.Read(flash.Size() - 1), 0xFF);

  const uint32_t edge = SimFlash::kPageSize - 2;
  const std::vector<uint8_t> data = {0x12, 0x34, 0x56, 0x78};
  flash.Program(edge, data.data(), data.size());
  EXPECT_EQ(flash.PagesInUse(), 2u);
  // Programming again only clears bits.
  const std::vector<uint8_t> more = {0xF0, 0xFF, 0x0F, 0xFF};
  flash.Program(edge, more.data(), more.size());

  std::vector<uint8_t> out(6);
  flash.CopyOut(edge - 1, 6, out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 0x10, 0x34, 0x06, 0x78, 0xFF}));
  const std::vector<uint8_t> whole = flash.Whole();
  ASSERT_EQ(whole.size(), flash.Size());
  EXPECT_EQ(whole[edge + 2], 0x06);

  flash.Erase();
  EXPECT_EQ(flash.PagesInUse(), 0u);
  EXPECT_EQ(flash.Read(edge), 0xFF);
}

TEST(SimFlashTest, StretchesInUseJoinNeighbouringPages) {
  const uint32_t page = SimFlash::kPageSize;
  SimFlash flash(4 * page + 10);
  EXPECT_TRUE(flash.StretchesInUse().empty());
  const uint8_t byte = 0;
  flash.Program(page - 1, &byte, 1);
  flash.Program(page, &byte, 1);
  flash.Program(4 * page + 9, &byte, 1);  // the short last page
  using Stretch = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(flash.StretchesInUse(), (std::vector<Stretch>{{0, 2 * page}, {4 * page, 10}}));
}
}  // namespace
