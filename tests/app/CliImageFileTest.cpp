// Image files as people have them, through the console program: --check-image says what an
// update would program from a file, or its fault, with no tablet and no config.ini; --image
// refuses the same faults before anything is sent, and programs what --check-image accepts.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "link/hid/TraceDecoder.h"
#include "tests/app/CliRun.h"
#include "tests/app/FlatJson.h"
#include "tests/app/TestSupport.h"

namespace {
const char kRows[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";
const char kFast[] = "--simulate --zero-delay --time-scale 50 --no-progress";
const char kEof[] = ":00000001FF\r\n";
const char kLinear1D00[] = ":020000041D00DD\r\n";
const char kLinear1FC0[] = ":020000041FC01B\r\n";
const char kData16At0[] = ":10000000000102030405060708090A0B0C0D0E0F78\r\n";

// Makes the file (or names the thing) to give the program, from a path of the test's own.
using MakeFile = std::function<std::string(const std::string& base)>;

MakeFile Text(const std::string& content) {
  return [content](const std::string& base) {
    const std::string path = base + ".hex";
    std::ofstream(path, std::ios::binary) << content;
    return path;
  };
}

struct ImageFileCase {
  const char* name;
  MakeFile make;
  int status;           // 0: the update would program it; 5: refused, nothing is sent
  const char* message;  // on standard output or error of --check-image and --image
};
void PrintTo(const ImageFileCase& c, std::ostream* out) {
  *out << c.name;
}

const ImageFileCase kCases[] = {
    {"Directory",
     [](const std::string& base) {
       std::filesystem::create_directory(base + ".dir");
       return base + ".dir";
     },
     5, ".dir: is a directory, not an image file"},
    // No writer: a program that opened it to read would wait for one.
    {"Pipe",
     [](const std::string& base) {
       const std::string path = base + ".fifo";
       ::mkfifo(path.c_str(), 0600);
       return path;
     },
     5, ".fifo: is a pipe, not an image file"},
    // Endless: a program that read it until its end would never end.
    {"EndlessDevice", [](const std::string&) { return std::string("/dev/zero"); }, 5,
     "/dev/zero: is a device, not an image file"},
    {"LargerThan64MB",
     [](const std::string& base) {
       const std::string path = base + ".big";
       std::ofstream(path, std::ios::binary) << kLinear1D00;
       std::filesystem::resize_file(path, 64ull * 1024 * 1024 + 1);  // sparse: no disk used
       return path;
     },
     5, ".big: is larger than 64 MB, not an image file"},
    {"OneAddressTwoValues",
     Text(std::string(kLinear1D00) + kData16At0 +
          ":10000000FF0102030405060708090A0B0C0D0E0F79\r\n" + kEof),
     5, "line 3: data at 1D000000 (placed at 9D000000) is FF here but 00 on line 2"},
    {"TheSameBytesTwice", Text(std::string(kLinear1D00) + kData16At0 + kData16At0 + kEof), 0,
     "4 lines (2 data records)"},
    {"DataInTheBootFlash",
     Text(std::string(kLinear1D00) + kData16At0 + kLinear1FC0 + ":020000000102FB\r\n" + kEof), 0,
     "left out of the checksum: 1 data record (2 bytes) at file addresses 1FC00000 to "
     "1FC00001, in boot flash (placed at 9FC00000 and above)"},
    {"DataAtAddressZero", Text(std::string(":0400000001020304F2\r\n") + kEof), 5,
     "line 1: data at 00000000 (placed at 80000000) outside the program flash"},
    // The uncached alias of the program flash's first byte: a second value for it.
    {"UncachedAliasOfTheProgramFlash",
     Text(std::string(kLinear1D00) + kData16At0 + ":02000004BD003D\r\n" + ":0100000001FE\r\n" +
          kEof),
     5,
     "line 4: data at BD000000 outside the program flash (9D000000 to 9D4FFFFF) and the boot "
     "flash (9FC00000 to 9FC02FFF): the uncached alias of 9D000000"},
    {"DataAtTheTopOfTheAddressSpace",
     Text(std::string(kLinear1D00) + kData16At0 + ":02000004FFFFFC\r\n" + ":01FF000001FF\r\n" +
          kEof),
     5, "line 4: data at FFFFFF00 outside the program flash"},
    {"Utf8ByteOrderMark", Text("\xEF\xBB\xBF" + std::string(kLinear1D00) + kData16At0 + kEof), 5,
     "line 1: starts with a UTF-8 byte-order mark"},
    {"CarriageReturnsAlone",
     Text(":020000041D00DD\r:10000000000102030405060708090A0B0C0D0E0F78\r"
          ":00000001FF\r"),
     5, "line 1: carriage return (CR) without a line feed"},
    {"Empty", Text(""), 5, ".hex: is empty, not an image file"},
};

class CliImageFileTest : public ::testing::TestWithParam<ImageFileCase> {
 protected:
  std::string Make() { return GetParam().make(m_config.Path()); }
  TempConfig m_config{ProductsIni({kRows})};
};

TEST_P(CliImageFileTest, CheckImageSaysWhatTheUpdateWouldProgramWithoutTabletOrConfig) {
  const ImageFileCase& c = GetParam();
  // The configuration named is not there, and no tablet or simulation is given.
  const CliRun run = RunShell(
      "", VBL_CLI_PATH, "--config " + m_config.MissingPath() + " --check-image " + Make(), true);
  EXPECT_EQ(run.status, c.status) << run.out;
  EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
  if (c.status == 0) {
    EXPECT_NE(run.out.find("checksum: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(", CRC-16 0x"), std::string::npos) << run.out;
  }
}

TEST_P(CliImageFileTest, ImageProgramsOnlyWhatCheckImageAccepts) {
  const ImageFileCase& c = GetParam();
  const std::string trace = m_config.Path() + ".trace";
  std::ofstream(trace).close();
  const CliRun run = RunShell(
      "", VBL_CLI_PATH,
      "--config " + m_config.Path() + " " + kFast + " --image " + Make() + " --trace " + trace,
      true);
  EXPECT_EQ(run.status, c.status) << run.out;
  EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
  std::ifstream in(trace);
  std::vector<TraceEvent> events;
  size_t bad = 0;
  ASSERT_TRUE(ParseTrace(in, &events, &bad)) << "line " << bad;
  bool sent = false;
  for (const TraceEvent& e : events)
    sent = sent || e.kind == TraceEventKind::kOut || e.kind == TraceEventKind::kString;
  EXPECT_EQ(sent, c.status == 0);
}

TEST(CliImageFile, ARefusedFileIsAJsonErrorEventAndAnAcceptedOneAnImageEvent) {
  TempConfig config(ProductsIni({kRows}));
  const std::string good = Text(std::string(kLinear1D00) + kData16At0 + kEof)(config.Path());
  const CliRun accepted = RunCli("--json --check-image " + good);
  EXPECT_EQ(accepted.status, 0);
  FlatJson image;
  ASSERT_TRUE(ParseFlatJson(Lines(accepted.out).at(0), &image)) << accepted.out;
  EXPECT_EQ(image.strings["event"], "image");
  EXPECT_EQ(image.strings["start"], "9d000000");
  EXPECT_EQ(image.strings["end"], "9d00000f");
  EXPECT_EQ(image.numbers["lines"], 3);
  EXPECT_EQ(image.numbers["data_records"], 1);
  EXPECT_EQ(image.numbers["length"], 16);

  const CliRun refused = RunCli("--json --check-image " + config.MissingPath());
  EXPECT_EQ(refused.status, 5);
  FlatJson error;
  ASSERT_TRUE(ParseFlatJson(Lines(refused.out).at(0), &error)) << refused.out;
  EXPECT_EQ(error.strings["event"], "error");
  EXPECT_NE(error.strings["text"].find("cannot be read: No such file or directory"),
            std::string::npos)
      << error.strings["text"];
}

INSTANTIATE_TEST_SUITE_P(Files, CliImageFileTest, ::testing::ValuesIn(kCases));
}  // namespace
