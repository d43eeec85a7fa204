// --history reading files as people have them (a device, a pipe, a line without end, a file
// that fails to read) and output that cannot be written (a full disk, /dev/full), through the
// console program: what is not a history file is refused, a line is bounded, and output lost
// is a failure (status 74), also for --check-image and an update's own output.
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/CliRun.h"
#include "tests/app/CsvRows.h"
#include "tests/app/TestSupport.h"

namespace {
using Json = nlohmann::json;

const char kRowA[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";
const char kFast[] = "--simulate --zero-delay --time-scale 50 --no-progress";
const char kRecord[] =
    R"({"time":"2026-03-01T08:00:00Z","host":"line1","program":"VarnBootLoaderCli","version":"1.2.5","location":"1-2","serial":"A1","row":1,"normal":"1A2B:3C01:2","bootloader":"1A2B:3CFF:-1","release_before":"1.00","release_after":"1.01","image_index":0,"image_file":null,"image_sha256":"ab","image_release":null,"status":0,"name":"burn-success","text":"Burn success.","erase_ms":10,"program_ms":20,"update_ms":40})";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The program with standard output sent to `target`; what it wrote on standard error.
CliRun RunOutputTo(const std::string& args, const std::string& target) {
  return RunShell("", VBL_CLI_PATH, args + " 2>&1 >" + target + " #", false);
}

class CliHistoryQueryFileTest : public ::testing::Test {
 protected:
  CliHistoryQueryFileTest()
      : config(ProductsIni({kRowA})),
        folder(std::filesystem::path(config.Path()).parent_path().string()),
        history(folder + "/history.jsonl") {}
  TempConfig config;
  std::string folder;
  std::string history;
};

struct NotAFileCase {
  const char* name;
  std::function<std::string(const std::string& folder)> make;
  const char* message;
};
void PrintTo(const NotAFileCase& c, std::ostream* out) {
  *out << c.name;
}

class CliHistoryNotAFileTest : public CliHistoryQueryFileTest,
                               public ::testing::WithParamInterface<NotAFileCase> {};

// Endless, blocking or not a file at all: refused without reading (a bounded wait in case it
// is read anyway).
TEST_P(CliHistoryNotAFileTest, IsRefusedWithoutBeingRead) {
  const NotAFileCase& c = GetParam();
  const std::string path = c.make(folder);
  const CliRun run = RunShell("", std::string("timeout -k 1 10 ") + VBL_CLI_PATH,
                              "--history --history-file " + path, true);
  EXPECT_EQ(run.status, 73) << run.out;
  EXPECT_NE(run.out.find(path + ": " + c.message), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CliHistoryNotAFileTest,
    ::testing::Values(NotAFileCase{"EndlessDevice",
                                   [](const std::string&) { return std::string("/dev/zero"); },
                                   "is a device, not a history file"},
                      NotAFileCase{"PipeWithoutWriter",
                                   [](const std::string& folder) {
                                     const std::string path = folder + "/history.fifo";
                                     ::mkfifo(path.c_str(), 0600);
                                     return path;
                                   },
                                   "is a pipe, not a history file"},
                      NotAFileCase{"Directory", [](const std::string& folder) { return folder; },
                                   "is a directory, not a history file"}),
    [](const ::testing::TestParamInfo<NotAFileCase>& info) { return info.param.name; });

// A line of 256 MB (zeros, kept sparse on disk) between two records: skipped and said, the
// records around it printed, and the reader's memory stays far below the line's size.
TEST_F(CliHistoryQueryFileTest, ALineBeyondTheBoundIsSkippedWithoutBeingHeld) {
  constexpr uint64_t kLine = 256ull * 1024 * 1024;
  std::string second = kRecord;
  second.replace(second.find("08:00:00"), 8, "09:00:00");
  { std::ofstream(history, std::ios::binary) << kRecord << "\n"; }
  std::filesystem::resize_file(history, std::filesystem::file_size(history) + kLine);
  { std::ofstream(history, std::ios::binary | std::ios::app) << "\n" << second << "\n"; }
  const CliRun run = RunShell("", VBL_CLI_PATH, "--history --json --history-file " + history, true);
  EXPECT_EQ(run.status, 0) << run.out.substr(0, 2000);
  EXPECT_NE(run.out.find(std::string(kRecord) + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(second + "\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 line skipped: longer than 1 MiB (line 2)"), std::string::npos)
      << run.out;
  rusage usage{};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(static_cast<uint64_t>(usage.ru_maxrss) * 1024, kLine / 2)
      << "peak memory of the query, in kB: " << usage.ru_maxrss;
}

// A regular file whose reading fails (/proc/self/mem reads nothing at address 0): an error,
// not an empty history.
TEST_F(CliHistoryQueryFileTest, AReadErrorIsAnError) {
  const CliRun run = RunShell("", VBL_CLI_PATH, "--history --history-file /proc/self/mem", true);
  EXPECT_EQ(run.status, 74) << run.out;
  EXPECT_NE(run.out.find("/proc/self/mem could not be read to its end"), std::string::npos)
      << run.out;
}

// Fields of any JSON type (a damaged line, another program's record) are one CSV field each,
// quoted as needed and never taken for a formula.
TEST_F(CliHistoryQueryFileTest, CsvFieldsOfAnyTypeAreOneFieldEachAndNoFormula) {
  Json record = Json::parse(kRecord);
  record["serial"] = 123;
  record["host"] = Json::array({"=cmd|' /C calc'!A0", "x"});
  record["location"] = Json::object({{"a", "=1+2"}, {"b", 1}});
  record["row"] = -1;
  record["text"] = nullptr;
  record["version"] = true;
  record["image_index"] = -2.5;
  std::ofstream(history, std::ios::binary) << record.dump() << "\n";
  const CliRun run = RunShell("", VBL_CLI_PATH, "--history --csv --history-file " + history, false);
  EXPECT_EQ(run.status, 0) << run.out;
  const std::vector<std::vector<std::string>> rows = ParseCsv(run.out);
  ASSERT_EQ(rows.size(), 2u) << run.out;
  ASSERT_EQ(rows[1].size(), rows[0].size()) << run.out;
  ASSERT_EQ(rows[0].size(), 22u) << run.out;
  for (const std::string& field : rows[1]) {
    EXPECT_TRUE(field.empty() || std::string("=+-@\t\r").find(field[0]) == std::string::npos)
        << field;
  }
  EXPECT_EQ(rows[1][5], "123");
  EXPECT_EQ(rows[1][6], "'-1");
}

// Every way of printing that loses its output ends with 74 and says so on standard error.
struct LostOutputCase {
  const char* name;
  std::string args;  // @CONFIG, @HISTORY, @IMAGE: the test's files
  int status;
};
void PrintTo(const LostOutputCase& c, std::ostream* out) {
  *out << c.name;
}

class CliLostOutputTest : public CliHistoryQueryFileTest,
                          public ::testing::WithParamInterface<LostOutputCase> {
 protected:
  std::string Expand(std::string args) const {
    const std::string image = folder + "/fw.hex";
    std::ofstream(image, std::ios::binary)
        << ":020000041D00DD\n:10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"@CONFIG", config.Path()},
                                     {"@HISTORY", history},
                                     {"@IMAGE", image}}) {
      for (size_t at = args.find(key); at != std::string::npos; at = args.find(key))
        args.replace(at, key.size(), value);
    }
    return args;
  }
};

TEST_P(CliLostOutputTest, EndsWithTheIoErrorStatusAndSaysSo) {
  const LostOutputCase& c = GetParam();
  std::ofstream(history, std::ios::binary) << kRecord << "\n" << kRecord << "\n";
  const CliRun run = RunOutputTo(Expand(c.args), "/dev/full");
  EXPECT_EQ(run.status, c.status) << run.out;
  EXPECT_NE(run.out.find("standard output could not be written"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, CliLostOutputTest,
    ::testing::Values(LostOutputCase{"HistoryTable", "--history --history-file @HISTORY", 74},
                      LostOutputCase{"HistoryJson", "--history --json --history-file @HISTORY", 74},
                      LostOutputCase{"HistoryCsv", "--history --csv --history-file @HISTORY", 74},
                      LostOutputCase{"CheckImage", "--check-image @IMAGE", 74},
                      LostOutputCase{"CheckImageJson", "--check-image @IMAGE --json", 74},
                      LostOutputCase{"List", "--config @CONFIG --simulate --list", 74},
                      // A failed update keeps its own status.
                      LostOutputCase{"FailedUpdate",
                                     std::string("--config @CONFIG --history-file @HISTORY ") +
                                         kFast + " --sim-wrong-crc --no-confirm",
                                     10}),
    [](const ::testing::TestParamInfo<LostOutputCase>& info) { return info.param.name; });

// An update whose output is lost is carried out whole (its record says so), and only then
// ends with 74.
TEST_F(CliHistoryQueryFileTest, AnUpdateWhoseOutputIsLostEndsWell) {
  for (const std::string& form : {std::string(""), std::string("--json"), std::string("--all")}) {
    std::filesystem::remove(history);
    const CliRun run = RunOutputTo(
        "--config " + config.Path() + " --history-file " + history + " " + kFast + " " + form,
        "/dev/full");
    EXPECT_EQ(run.status, 74) << form << "\n" << run.out;
    EXPECT_NE(run.out.find("standard output could not be written"), std::string::npos)
        << form << "\n"
        << run.out;
    const Json record = Json::parse(ReadFile(history), nullptr, false);
    ASSERT_TRUE(record.is_object()) << form << "\n" << ReadFile(history);
    EXPECT_EQ(record["status"], 0) << form;
    EXPECT_EQ(record["release_after"], "1.01") << form;
  }
}

TEST(CliHistoryQueryOptions, AnEmptyFilterIsAUsageError) {
  TempConfig config(ProductsIni({kRowA}));
  for (const std::string& args :
       {std::string("--history --serial ''"), std::string("--history --since ''"),
        std::string("--history --location ''"), std::string("--history --history-file ''"),
        "--config " + config.Path() + " " + kFast + " --location ''",
        "--config " + config.Path() + " " + kFast + " --image ''"}) {
    const CliRun run = RunShell("", VBL_CLI_PATH, args, true);
    EXPECT_EQ(run.status, 64) << args << "\n" << run.out;
  }
}
}  // namespace
