/*
 * Checks how a product table is read from an ini file, from a single number through one row to a
 * whole file. Number, row and byte-order-mark decoding are tested as plain functions over text.
 * The file tests write their own ini file through the fixture's Load and compare the status and
 * the rows left in m_rows. Those rows stay from one Load to the next within a test, so a second
 * load also shows that the loader replaces what it finds there.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/config/ExecutablePath.h"
#include "app/config/ProductConfig.h"
#include "app/config/ProfileText.h"

namespace {
// Each test gets a file named after itself, so tests running at the same time in one temporary
// folder do not overwrite each other's input.
class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_path = ::testing::TempDir() + "vbl_config_" + info->name() + ".ini";
  }
  void TearDown() override { std::remove(m_path.c_str()); }

  ConfigStatus Load(const std::string& text) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loader opens it. Binary mode keeps "\r\n" and the zero bytes of UTF-16
    // exactly as the test gave them.
    std::ofstream(m_path, std::ios::binary) << text;
    return LoadProductTable(m_path, &m_rows);
  }

  std::string m_path;
  std::vector<ProductEntry> m_rows;
};

bool Same(const ProductEntry& a, const ProductEntry& b) {
  return a.normalVid == b.normalVid && a.normalPid == b.normalPid && a.normalMi == b.normalMi &&
         a.bootVid == b.bootVid && a.bootPid == b.bootPid && a.bootMi == b.bootMi;
}
}  // namespace

TEST(ParseProfileNumber, AutomaticBaseAndSaturation) {
  // The prefix picks the base: 0x is hexadecimal and a leading 0 octal, so "010" is 8 while "09"
  // stops before the 9 and gives 0. Reading ends at the first character that does not fit, and
  // text without a usable digit gives 0. Values outside 32 bits are clamped, not wrapped:
  // 0xFFFFFFFF becomes INT32_MAX, not -1.
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"6699", 6699},
      {"0x1A2B", 0x1A2B},
      {"0X1a2b", 0x1A2B},
      {" 02", 2},
      {"010", 8},
      {"09", 0},
      {"0x0A", 10},
      {"-1", -1},
      {"+7", 7},
      {"0xFFFFFFFF", INT32_MAX},
      {"-0x80000000", INT32_MIN},
      {"-99999999999", INT32_MIN},
      {"2147483648", INT32_MAX},
      {"0x1A2B;usb", 0x1A2B},
      {"abc", 0},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"0x", 0},
      {"0xg", 0},
      {"\t12 34", 12},
      {"99999999999999999999999999", INT32_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseProfileNumber(c.text), c.value) << "'" << c.text << "'";
  }
}

TEST(ParseProductLine, FieldsByCommas) {
  EXPECT_TRUE(Same(ParseProductLine("0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1"),
                   ProductEntry{0x1A2B, 0x3C01, 2, 0x1A2B, 0x3CFF, -1}));
  // 6699 is 0x1A2B written in decimal, and the blanks after the commas belong to no field.
  EXPECT_TRUE(Same(ParseProductLine("6699, 0x3C02, 02, 0x1A2B, 0x3CFF, -1"),
                   ProductEntry{0x1A2B, 0x3C02, 2, 0x1A2B, 0x3CFF, -1}));
  // Four fields: the bootloader product and interface read as 0 (interface 0, not "any").
  EXPECT_TRUE(Same(ParseProductLine("1,2,3,4"), ProductEntry{1, 2, 3, 4, 0, 0}));
  // Text after a sixth comma is ignored.
  EXPECT_TRUE(Same(ParseProductLine("1,2,3,4,5,6,7,8"), ProductEntry{1, 2, 3, 4, 5, 6}));
  // An empty row is no error at this level; it reads as six zeros, the same as a row whose key is
  // absent.
  EXPECT_TRUE(Same(ParseProductLine(""), ProductEntry{0, 0, 0, 0, 0, 0}));
}

TEST_F(ConfigFile, ReadsTheExampleTable) {
  ASSERT_EQ(Load("[Products]\r\nListNum=2\r\n1=0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1\r\n"
                 "2=6699, 0x3C02, 02, 0x1A2B, 0x3CFF, -1\r\n"),
            ConfigStatus::kOk);
  ASSERT_EQ(m_rows.size(), 2u);
  EXPECT_TRUE(Same(m_rows[0], ProductEntry{0x1A2B, 0x3C01, 2, 0x1A2B, 0x3CFF, -1}));
  EXPECT_TRUE(Same(m_rows[1], ProductEntry{0x1A2B, 0x3C02, 2, 0x1A2B, 0x3CFF, -1}));
}

TEST_F(ConfigFile, LeadingUtf8ByteOrderMarkIsSkipped) {
  // Editors on Windows save config.ini with a byte-order mark in front of the first section.
  ASSERT_EQ(Load("\xEF\xBB\xBF[Products]\r\nListNum=1\r\n1=0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1\r\n"),
            ConfigStatus::kOk);
  ASSERT_EQ(m_rows.size(), 1u);
  EXPECT_TRUE(Same(m_rows[0], ProductEntry{0x1A2B, 0x3C01, 2, 0x1A2B, 0x3CFF, -1}));
}

TEST_F(ConfigFile, Utf16WithByteOrderMarkIsReadAsTheProfileFunctionsDo) {
  // Notepad's "Unicode" is UTF-16 little-endian with a byte-order mark; its "Unicode big
  // endian" the same in the other byte order. A key or value outside ASCII must survive too.
  const std::string text = "[Products]\r\nListNum=1\r\n1=0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1\r\n";
  const auto utf16 = [&](bool little) {
    // Neither mark holds a zero byte, so building the string from a plain literal keeps both of
    // its bytes.
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : text) {
      // Widening a character by one zero byte is right for ASCII text alone, which `text` is. 'L'
      // becomes 4C 00 in little-endian order and 00 4C in big-endian.
      bytes += little ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return bytes;
  };
  for (bool little : {true, false}) {
    ASSERT_EQ(Load(utf16(little)), ConfigStatus::kOk) << little;
    ASSERT_EQ(m_rows.size(), 1u);
    EXPECT_TRUE(Same(m_rows[0], ProductEntry{0x1A2B, 0x3C01, 2, 0x1A2B, 0x3CFF, -1}));
  }
}

TEST(ProfileTextAsUtf8, DecodesByteOrderMarksOnly) {
  // The byte strings carry explicit lengths because UTF-16 text holds zero bytes, at which a plain
  // literal would end. Literals are split where an escape would swallow the next character: "\xBF"
  // followed by a, or "\0" followed by 1. In the surrogate case 3D D8 00 DE is the pair D83D DE00,
  // which gives 0x10000 + 0xF400 + 0x200 = U+1F600.
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"a=1", "a=1"},
      {"\xEF\xBB\xBF"
       "a=1",
       "a=1"},
      {std::string("\xFF\xFE"
                   "a\0=\0"
                   "1\0",
                   8),
       "a=1"},
      {std::string("\xFE\xFF\0a\0=\0"
                   "1",
                   8),
       "a=1"},
      // U+00E9, U+4E2D and U+1F600 (a surrogate pair), little-endian.
      {std::string("\xFF\xFE\xE9\0\x2D\x4E\x3D\xD8\x00\xDE", 10),
       "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      // A lone surrogate and an odd last byte become U+FFFD.
      {std::string("\xFF\xFE\x3D\xD8"
                   "a\0"
                   "b",
                   7),
       "\xEF\xBF\xBD"
       "a\xEF\xBF\xBD"},
      // Without a mark, bytes that merely look like UTF-16 are taken as they are.
      {std::string("a\0=\0", 4), std::string("a\0=\0", 4)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(profile::ProfileTextAsUtf8(c.bytes), c.text) << c.text;
}

TEST_F(ConfigFile, NamesWithoutRegardToCaseAndOtherSectionsIgnored) {
  // The first section has a ListNum and a row 1 of its own, so a reader that ignored section names
  // would pick up the nines.
  ASSERT_EQ(Load("[Other]\nListNum=9\n1=9,9,9,9,9,9\n[PRODUCTS]\nlistnum = 1\n 1 = 1,2,3,4,5,6\n"),
            ConfigStatus::kOk);
  ASSERT_EQ(m_rows.size(), 1u);
  EXPECT_TRUE(Same(m_rows[0], ProductEntry{1, 2, 3, 4, 5, 6}));
}

TEST_F(ConfigFile, RowsFollowListNumNotTheKeysPresent) {
  // The count decides the size: key 3 is absent, yet a third row appears, all zeros.
  ASSERT_EQ(Load("[Products]\nListNum=3\n1=1,1,1,1,1,1\n2=2,2,2,2,2,2\n"), ConfigStatus::kOk);
  ASSERT_EQ(m_rows.size(), 3u);
  EXPECT_TRUE(Same(m_rows[2], ProductEntry{0, 0, 0, 0, 0, 0}));

  ASSERT_EQ(Load("[Products]\nListNum=2\n1=1,1,1,1,1,1\n2=2,2,2,2,2,2\n3=3,3,3,3,3,3\n"
                 "4=4,4,4,4,4,4\n5=5,5,5,5,5,5\n"),
            ConfigStatus::kOk);
  ASSERT_EQ(m_rows.size(), 2u);
  EXPECT_EQ(m_rows[1].normalVid, 2);

  // A key written 01 is not key 1.
  ASSERT_EQ(Load("[Products]\nListNum=1\n01=1,1,1,1,1,1\n"), ConfigStatus::kOk);
  EXPECT_TRUE(Same(m_rows[0], ProductEntry{0, 0, 0, 0, 0, 0}));
}

TEST_F(ConfigFile, LongLineIsCutTo255Characters) {
  // Field 6 starts at character 250; its digits past the cut are lost.
  std::string line = "1,2,3,4,5,";
  line += std::string(240, ' ');
  line += "123456789";
  ASSERT_EQ(line.size(), 259u);
  line += std::string(41, '9');
  // The cut applies to the value after "1=". Its first 255 characters are the 10 of "1,2,3,4,5,",
  // 240 blanks and five digits, so field 6 reads 12345.
  ASSERT_EQ(Load("[Products]\nListNum=1\n1=" + line + "\n"), ConfigStatus::kOk);
  EXPECT_EQ(m_rows[0].bootMi, 12345);
}

TEST_F(ConfigFile, IllFormedFilesAreRefused) {
  // A table needs the section and a ListNum that is positive and not too large; 1001 is already
  // refused. Rows without a ListNum do not count themselves.
  const char* cases[] = {
      "",
      "[Other]\nListNum=2\n",
      "[Products]\n1=1,2,3,4,5,6\n",
      "[Products]\nListNum=0\n1=1,2,3,4,5,6\n",
      "[Products]\nListNum=-2\n1=1,2,3,4,5,6\n",
      "[Products]\nListNum=4000000000\n",
      "[Products]\nListNum=1001\n",
      "[Products]\nListNum=abc\n",
  };
  for (const char* text : cases) {
    EXPECT_EQ(Load(text), ConfigStatus::kIllFormed) << text;
    EXPECT_TRUE(m_rows.empty()) << text;
  }
}

TEST_F(ConfigFile, MissingFile) {
  // An absent file has a status of its own, so a caller can tell it from a file with unusable
  // content.
  EXPECT_EQ(LoadProductTable(m_path + ".absent", &m_rows), ConfigStatus::kMissingFile);
  EXPECT_TRUE(m_rows.empty());
}

TEST(DefaultConfigPath, LiesNextToTheExecutable) {
  const std::string dir = ExecutableDirectory();
  ASSERT_FALSE(dir.empty());
  // The name is appended directly, so the directory has to come back with its trailing separator.
  EXPECT_EQ(DefaultConfigPath(), dir + "config.ini");
}
