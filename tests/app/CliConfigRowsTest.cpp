// The console program refuses a config.ini it cannot trust before it touches any tablet: the
// line on standard error names the file, the row and the field, and the status is 3.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/app/CliRun.h"
#include "tests/app/TestSupport.h"

namespace {
// A simulated tablet with the identity of the good row is present whatever config.ini says.
constexpr char kTablet[] =
    "--simulate=1A2B:3C01:2,1A2B:3CFF --zero-delay --time-scale 50 --no-progress";
constexpr char kGoodRow[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
}  // namespace

TEST(CliConfigRows, BadRowsAreRefusedBeforeAnyTabletIsTouched) {
  const struct {
    const char* table;  // the lines after [Products]
    const char* says;   // on standard error, after the file's path
  } cases[] = {
      {"ListNum=2\n1=0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1\n2=zz,yy,2,0x1A2B,0x3CFF,-1\n",
       "row 2 (2=zz,yy,2,0x1A2B,0x3CFF,-1): field 1 (normal-mode vendor ID) 'zz' is not a number"},
      {"ListNum=1\n1=0x1A2B,0x3C01\n", "row 1 (1=0x1A2B,0x3C01): has 2 fields; six are needed"},
      {"ListNum=1\n1=0x1A2B,0x3C01,2,0,0,-1\n",
       "row 1 (1=0x1A2B,0x3C01,2,0,0,-1): fields 4 and 5 name no bootloader identity (0000:0000)"},
      {"ListNum=2\n1=0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1\n", "ListNum is 2 but there is no row 2"},
  };
  const char* modes[] = {"", "--all", "--json", "--list"};
  for (const auto& c : cases) {
    TempConfig config(std::string("[Products]\n") + c.table);
    for (const char* mode : modes) {
      const std::string trace = config.Path() + ".trace";
      const CliRun run = RunShell(
          "", VBL_CLI_PATH,
          "--config " + config.Path() + " " + kTablet + " " + mode + " --trace " + trace, true);
      EXPECT_EQ(run.status, 3) << mode << "\n" << run.out;
      EXPECT_NE(run.out.find(config.Path() + " " + c.says), std::string::npos) << mode << "\n"
                                                                               << run.out;
      EXPECT_EQ(FileText(trace).find("OPEN"), std::string::npos) << mode << "\n" << FileText(trace);
    }
  }
}

TEST(CliConfigRows, AConfigIniThatCannotBeReadSaysWhy) {
  TempConfig config("");
  std::filesystem::remove(config.Path());
  std::filesystem::create_directory(config.Path());  // unreadable for root too
  const CliRun run = RunShell("", VBL_CLI_PATH, "--config " + config.Path() + " " + kTablet, true);
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_NE(run.out.find("config.ini cannot be read: " + config.Path() + ": Is a directory"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("ListNum"), std::string::npos) << run.out;
}

TEST(CliConfigRows, NotepadsUnicodeIsRead) {
  // UTF-16 little-endian with a byte-order mark, CR LF line ends.
  const std::string text = "[Products]\r\nListNum=1\r\n1=" + std::string(kGoodRow) + "\r\n";
  std::string bytes = "\xFF\xFE";
  for (char c : text)
    bytes += std::string{c, '\0'};
  TempConfig config("");
  std::ofstream(config.Path(), std::ios::binary | std::ios::trunc) << bytes;
  const CliRun run = RunShell("", VBL_CLI_PATH, "--config " + config.Path() + " " + kTablet, true);
  EXPECT_EQ(run.status, 0) << run.out;
}
