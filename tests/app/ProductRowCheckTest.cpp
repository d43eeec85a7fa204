// What the console program refuses in config.ini before it touches a tablet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/config/ProductConfig.h"
#include "app/config/ProductRowCheck.h"

namespace fs = std::filesystem;

namespace {
// A row without faults, so whatever a test finds reported comes from the other parts of its file.
// The -1 in the last field is an accepted interface value.
constexpr char kGoodRow[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";

// Each test has a folder of its own, which lets every file be called config.ini without clashing,
// and lets one test put a folder in the file's place.
class RowCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::path(::testing::TempDir()) / ("vbl_rowcheck_" + std::string(info->name()));
    // Clears what a run that ended before TearDown may have left, such as a folder named
    // config.ini, which could not be opened for writing.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    m_path = (m_dir / "config.ini").string();
  }
  void TearDown() override {
    // With an error code passed in, a failed removal is reported there instead of thrown out of
    // the teardown.
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }
  std::vector<std::string> Faults(const std::string& text) {
    std::ofstream(m_path, std::ios::binary | std::ios::trunc) << text;
    return ProductTableFaults(m_path);
  }

  fs::path m_dir;
  std::string m_path;
};

// Puts the messages into one text that can be searched at once; no faults give the empty string.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}
}  // namespace

TEST_F(RowCheck, WellFormedTablesPass) {
  for (const std::string& text : {
           "[Products]\nListNum=1\n1=" + std::string(kGoodRow) + "\n",
           // The documented example, blanks after the commas and an octal interface included.
           "[Products]\r\nListNum=2\r\n1=" + std::string(kGoodRow) +
               "\r\n2=6699, 0x3C02, 02, 0x1A2B, 0x3CFF, -1\r\n",
           // Rows past ListNum are not read.
           "[Products]\nListNum=1\n1=" + std::string(kGoodRow) + "\n2=zz\n",
           // A blank seventh field (a trailing comma) says nothing.
           "[Products]\nListNum=1\n1=" + std::string(kGoodRow) + ", \n",
       }) {
    // Comparing text instead of testing for emptiness makes a failure print the unexpected
    // messages.
    EXPECT_EQ(Joined(Faults(text)), "") << text;
  }
}

TEST_F(RowCheck, LeavesMissingFilesAndListNumToTheirOwnMessages) {
  EXPECT_TRUE(ProductTableFaults(m_path + ".absent").empty());
  // Row 1 is faulty here, but a ListNum of 0 is refused by LoadProductTable already, so the rows
  // are not judged.
  EXPECT_TRUE(Faults("[Products]\nListNum=0\n1=zz\n").empty());
  EXPECT_TRUE(Faults("[Other]\n").empty());
}

TEST_F(RowCheck, NamesTheRowAndFieldAtFault) {
  // The check is stricter than the parser: "09" parses as 0 and "0x1A2B;usb" as 0x1A2B, yet both
  // are faults here. IDs must fit 16 bits, which 0x1A2B0 (107184) does not. An interface of
  // 0xFFFFFFFF is refused although -1 is accepted.
  const struct {
    const char* row;  // the value of key 1 (ListNum=1)
    const char* says;
  } cases[] = {
      {"zz,yy,2,0x1A2B,0x3CFF,-1",
       "row 1 (1=zz,yy,2,0x1A2B,0x3CFF,-1): field 1 (normal-mode vendor ID) 'zz' is not a number"},
      {"0x1A2B,yy,2,0x1A2B,0x3CFF,-1", "field 2 (normal-mode product ID) 'yy' is not a number"},
      {"0x1A2B,0x3C01", "has 2 fields; six are needed"},
      {"0x1A2B,0x3C01,2,0x1A2B", "has 4 fields; six are needed"},
      {"0x1A2B,0x3C01,2,0,0,-1", "fields 4 and 5 name no bootloader identity (0000:0000)"},
      {"0,0,2,0x1A2B,0x3CFF,-1", "fields 1 and 2 name no normal-mode identity (0000:0000)"},
      {"0x1A2B,0x3C01,09,0x1A2B,0x3CFF,-1",
       "field 3 (normal-mode interface) '09' is not a number (a leading 0 means octal)"},
      {"0x1A2B,0x3C01,2,0x1A2B,0x3CFF,0xFFFFFFFF",
       "field 6 (bootloader interface) '0xFFFFFFFF' is no interface number"},
      {"0x1A2B0,0x3C01,2,0x1A2B,0x3CFF,-1",
       "field 1 (normal-mode vendor ID) '0x1A2B0' is not a 16-bit USB ID"},
      {"0x1A2B,-5,2,0x1A2B,0x3CFF,-1", "field 2 (normal-mode product ID) '-5' is not a 16-bit"},
      {"0x1A2B;usb,0x3C01,2,0x1A2B,0x3CFF,-1", "field 1 (normal-mode vendor ID) '0x1A2B;usb'"},
      {"0x1A2B,,2,0x1A2B,0x3CFF,-1", "field 2 (normal-mode product ID) is empty"},
      {"0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1,7", "has 7 fields; six are needed"},
      {"", "row 1 is empty"},
  };
  for (const auto& c : cases) {
    const std::string text =
        Joined(Faults("[Products]\nListNum=1\n1=" + std::string(c.row) + "\n"));
    // A fragment is searched for because a row may have several faults: "zz,yy,..." has two bad
    // fields, and its case looks for the first.
    EXPECT_NE(text.find(c.says), std::string::npos) << c.row << "\n" << text;
    EXPECT_NE(text.find(m_path), std::string::npos) << text;
  }
}

TEST_F(RowCheck, ListNumBeyondTheRowsPresentIsNamed) {
  const std::string text = Joined(Faults("[Products]\nListNum=3\n1=" + std::string(kGoodRow) +
                                         "\n2=" + std::string(kGoodRow) + "\n"));
  EXPECT_NE(text.find("ListNum is 3 but there is no row 3"), std::string::npos) << text;
  // Row 2 is present and well formed, so the complaint must begin at row 3.
  EXPECT_EQ(text.find("row 2"), std::string::npos) << text;
}

TEST_F(RowCheck, EveryFaultyRowIsNamed) {
  // A good row between two bad ones shows that checking goes on after the first fault and keeps
  // its row numbers right. The blank after the number in the searches below keeps "row 1 " from
  // matching a row 10.
  const std::string text =
      Joined(Faults("[Products]\nListNum=3\n1=zz\n2=" + std::string(kGoodRow) + "\n3=1,2\n"));
  EXPECT_NE(text.find("row 1 "), std::string::npos) << text;
  EXPECT_EQ(text.find("row 2 "), std::string::npos) << text;
  EXPECT_NE(text.find("row 3 "), std::string::npos) << text;
}

TEST_F(RowCheck, AFileThatCannotBeReadSaysWhy) {
  // A folder in the file's place cannot be read by anyone, root included.
  fs::create_directories(m_path);
  // Called directly, since Faults would first try to write a file at this path, which is now a
  // folder.
  const std::string text = Joined(ProductTableFaults(m_path));
  EXPECT_NE(text.find("config.ini cannot be read: " + m_path + ": Is a directory"),
            std::string::npos)
      << text;
  // The window's reading stays that of the profile functions: the file is there, ListNum is 0.
  std::vector<ProductEntry> rows;
  EXPECT_EQ(LoadProductTable(m_path, &rows), ConfigStatus::kIllFormed);
}
