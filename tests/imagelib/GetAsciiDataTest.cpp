/*
 * Checks the library calls that hand out a stored image, as a list of lines or as one byte buffer,
 * against the plain image text. The same tests run for the indices 0 to 2, while indices outside
 * them and null arguments must leave the caller's variables alone. The expected lines come from
 * SplitHexLines, so the list tests compare contents and order, not the splitting rule itself. A
 * buffer obtained from Vbl_EncryptHex or ScrambleBytes belongs to the test, which releases it with
 * std::free.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imagelib/ScrambleBytes.h"
#include "imagelib/SplitHexLines.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "tests/imagelib/PlainImages.h"

namespace {
HexLineList LinesOf(const std::string& text) {
  HexLineList lines;
  SplitHexLines(reinterpret_cast<const unsigned char*>(text.data()),
                static_cast<uint32_t>(text.size()), &lines);
  return lines;
}

// Put into a list before the call, so that a call that clears the list or inserts at its front is
// noticed.
const HexLineList kPrefilled = {":kept by the caller\n", "\n"};

class UnknownIndexTest : public testing::TestWithParam<int> {};

TEST_P(UnknownIndexTest, ReturnsMinusOneAndLeavesEverythingAlone) {
  HexLineList list = kPrefilled;
  EXPECT_EQ(Vbl_GetAsciiData(GetParam(), &list), -1);
  EXPECT_EQ(list, kPrefilled);

  // The address of the list serves only as a recognisable non-null pointer and is not read
  // through. Starting from null would hide a call that resets the pointer.
  unsigned char* buffer = reinterpret_cast<unsigned char*>(&list);  // a value to leave untouched
  int length = 4711;
  EXPECT_EQ(Vbl_EncryptHex(GetParam(), &buffer, &length), -1);
  EXPECT_EQ(buffer, reinterpret_cast<unsigned char*>(&list));
  EXPECT_EQ(length, 4711);
}

// The last value is the smallest 32-bit int, written as a subtraction because 2147483648 does not
// fit an int before the minus sign applies.
INSTANTIATE_TEST_SUITE_P(Indices, UnknownIndexTest, testing::Values(-1, 3, 4, -2147483647 - 1));

class ImageIndexTest : public testing::TestWithParam<int> {};

TEST_P(ImageIndexTest, AppendsTheImagesLinesBehindThePrefilledOnes) {
  const int index = GetParam();
  const HexLineList expectedImage = LinesOf(ReadPlainImage(kResourceOfImage[index]));
  // Keeps the comparison from passing on an empty or cut-off plain image.
  ASSERT_GT(expectedImage.size(), 1000u);

  HexLineList list = kPrefilled;
  ASSERT_EQ(Vbl_GetAsciiData(index, &list), 1);
  // Must stop the test on a mismatch: std::equal below takes no end for the list and would read
  // past a shorter one.
  ASSERT_EQ(list.size(), kPrefilled.size() + expectedImage.size());
  EXPECT_TRUE(std::equal(kPrefilled.begin(), kPrefilled.end(), list.begin()));
  EXPECT_TRUE(std::equal(expectedImage.begin(), expectedImage.end(),
                         list.begin() + static_cast<std::ptrdiff_t>(kPrefilled.size())));
  for (size_t i = kPrefilled.size(); i < list.size(); ++i) {
    ASSERT_EQ(list[i].find('\r'), std::string::npos) << "line " << i;
    ASSERT_EQ(list[i].find('\n'), list[i].size() - 1) << "line " << i;
  }
}

TEST_P(ImageIndexTest, TwoCallsLeaveEveryLineTwiceInCallOrder) {
  const int index = GetParam();
  HexLineList once;
  ASSERT_EQ(Vbl_GetAsciiData(index, &once), 1);
  HexLineList twice;
  ASSERT_EQ(Vbl_GetAsciiData(index, &twice), 1);
  ASSERT_EQ(Vbl_GetAsciiData(index, &twice), 1);
  HexLineList expected = once;
  expected.insert(expected.end(), once.begin(), once.end());
  EXPECT_EQ(twice, expected);
}

TEST_P(ImageIndexTest, EncryptHexGivesThePlainImageAndScramblesBackToTheStoredBytes) {
  const int index = GetParam();
  const std::string plain = ReadPlainImage(kResourceOfImage[index]);
  unsigned char* buffer = nullptr;
  // A length no successful call can give, so the checks below prove that it was written.
  int length = -5;
  const int result = Vbl_EncryptHex(index, &buffer, &length);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(result, length);
  ASSERT_EQ(static_cast<size_t>(length), plain.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(length)), plain);

  // Scrambling the restored bytes gives the stored form, which restores to the same text.
  unsigned char* stored = nullptr;
  uint32_t storedLength = 0;
  ASSERT_TRUE(ScrambleBytes(buffer, static_cast<uint32_t>(length), &stored, &storedLength));
  EXPECT_EQ(storedLength, static_cast<uint32_t>(result));
  // Without this check a transform that changes nothing would also pass the round trip below.
  EXPECT_NE(std::memcmp(stored, buffer, storedLength), 0);
  unsigned char* again = nullptr;
  uint32_t againLength = 0;
  ASSERT_TRUE(ScrambleBytes(stored, storedLength, &again, &againLength));
  EXPECT_EQ(std::memcmp(again, buffer, againLength), 0);
  std::free(again);
  std::free(stored);
  std::free(buffer);
}

INSTANTIATE_TEST_SUITE_P(Images, ImageIndexTest, testing::Values(0, 1, 2));

TEST(ImageSelection, EveryIndexGivesADifferentImage) {
  HexLineList images[3];
  for (int index = 0; index < 3; ++index) {
    ASSERT_EQ(Vbl_GetAsciiData(index, &images[index]), 1);
  }
  // All three pairs are needed, since two differences do not rule out that the first and last
  // images are equal.
  EXPECT_NE(images[0], images[1]);
  EXPECT_NE(images[1], images[2]);
  EXPECT_NE(images[0], images[2]);
}

TEST(ImageSelection, ImageOneIsTheUnselectedModelsImageNotResource105) {
  HexLineList image1;
  ASSERT_EQ(Vbl_GetAsciiData(1, &image1), 1);
  EXPECT_EQ(image1, LinesOf(ReadPlainImage(108)));
  EXPECT_NE(image1, LinesOf(ReadPlainImage(105)));
}

TEST(NullArguments, GiveZeroWithoutTouchingAnything) {
  EXPECT_EQ(Vbl_GetAsciiData(0, nullptr), 0);
  int length = 3;
  EXPECT_EQ(Vbl_EncryptHex(0, nullptr, &length), 0);
  EXPECT_EQ(length, 3);
  unsigned char* buffer = nullptr;
  EXPECT_EQ(Vbl_EncryptHex(0, &buffer, nullptr), 0);
  // Still null, so the refused call left no buffer behind that would need freeing.
  EXPECT_EQ(buffer, nullptr);
}
}  // namespace
