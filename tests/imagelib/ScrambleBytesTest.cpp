/*
 * Checks that ScrambleBytes is a byte substitution that undoes itself, and that the built library
 * file carries its images only in that form. The Scramble helper makes the call, checks its
 * outputs and frees the buffer, so the tests can work on vectors. The tests on real data scramble
 * the plain images, and one of them searches the library's raw bytes for pieces of both forms.
 */
#include "imagelib/ScrambleBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/imagelib/PlainImages.h"

namespace {
std::vector<unsigned char> Scramble(const std::vector<unsigned char>& input) {
  unsigned char* buffer = nullptr;
  // If the call left the length unset, this value would show in the comparison below.
  uint32_t length = 12345;
  EXPECT_TRUE(ScrambleBytes(input.data(), static_cast<uint32_t>(input.size()), &buffer, &length));
  EXPECT_NE(buffer, nullptr);
  EXPECT_EQ(length, input.size());
  std::vector<unsigned char> output(buffer, buffer + length);
  // The buffer belongs to the caller and is released with free, once its bytes are copied.
  std::free(buffer);
  return output;
}

TEST(ScrambleBytesTest, IsItsOwnInverseForEveryByteValue) {
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) {
    all[i] = static_cast<unsigned char>(i);
  }
  // Getting all 256 values back also shows that no two of them map to the same byte.
  EXPECT_EQ(Scramble(Scramble(all)), all);
}

TEST(ScrambleBytesTest, HidesEveryCharacterOfUpperCaseHexText) {
  const std::string alphabet = ":0123456789ABCDEF\r\n";
  const std::vector<unsigned char> out = Scramble({alphabet.begin(), alphabet.end()});
  // Stricter than asking that each character changes: no output byte may be any character of the
  // alphabet.
  EXPECT_EQ(std::string(out.begin(), out.end()).find_first_of(alphabet), std::string::npos);
  // Lower-case digits are not all hidden: 'd' stays 'd'. The library's images are upper-case.
  EXPECT_EQ(Scramble({'d'}), std::vector<unsigned char>{'d'});
}

TEST(ScrambleBytesTest, MapsEachByteByItsValueAlone) {
  const std::vector<unsigned char> repeated(100, 0x3A);
  const std::vector<unsigned char> out = Scramble(repeated);
  EXPECT_EQ(out, std::vector<unsigned char>(100, out[0]));
}

TEST(ScrambleBytesTest, EmptyInputGivesAnEmptyBufferToFree) {
  unsigned char* buffer = nullptr;
  uint32_t length = 7;
  const unsigned char dummy = 0;
  EXPECT_TRUE(ScrambleBytes(&dummy, 0, &buffer, &length));
  EXPECT_NE(buffer, nullptr);
  EXPECT_EQ(length, 0u);
  std::free(buffer);
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      bytes.append(chunk, got);
    }
    std::fclose(file);
  }
  return bytes;
}

TEST(ScrambleBytesTest, LibraryFileCarriesEveryImageOnlyInItsScrambledForm) {
  const std::string library = ReadFile(VBL_IMAGELIB_FILE);
  // ReadFile returns an empty string when it cannot open the file, and the searches for plain text
  // would then pass without testing anything.
  ASSERT_FALSE(library.empty());
  // Includes 105, which kResourceOfImage does not list.
  for (int id : {103, 105, 108, 110}) {
    const std::string plain = ReadPlainImage(id);
    // Above 8192 bytes the middle piece is a full 4096 too: with 8193 it runs from 4096 to 8192.
    ASSERT_GT(plain.size(), 8192u);
    // A stretch from the middle of the image and its whole tail, in either form.
    for (size_t start : {plain.size() / 2, plain.size() - 4096}) {
      const std::string piece = plain.substr(start, 4096);
      // A piece scrambled alone matches the stored bytes only because the mapping ignores
      // position.
      const std::vector<unsigned char> stored = Scramble({piece.begin(), piece.end()});
      EXPECT_NE(library.find(std::string(stored.begin(), stored.end())), std::string::npos)
          << "image " << id;
      EXPECT_EQ(library.find(piece), std::string::npos) << "image " << id;
    }
  }
}

TEST(ScrambleBytesTest, StoredImagesShowNoHexText) {
  const std::string plain = ReadPlainImage(103);
  ASSERT_FALSE(plain.empty());
  const std::vector<unsigned char> stored = Scramble({plain.begin(), plain.end()});
  EXPECT_EQ(std::string(stored.begin(), stored.end()).find(":02000004"), std::string::npos);
}
}  // namespace
