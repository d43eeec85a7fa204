// A run refused before any tablet is touched still ends with its outcome: the last line on
// standard output is the outcome's text, and with --json the last event is its outcome.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/dialog/StatusTexts.h"
#include "tests/app/CliRun.h"
#include "tests/app/TestSupport.h"

namespace {
const char kRowA[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";

// One start that must fail. `last` applies to the plain run only; the JSON run is checked for
// `status` inside its last event.
struct Refusal {
  const char* name;
  std::string args;  // @DIR: a fresh folder
  int status;
  std::string last;  // the last line of the plain run
};
void PrintTo(const Refusal& value, std::ostream* out) {
  *out << value.name;
}

// Takes off all line ends at the back before looking for the last one left: "a\nb\n\n" gives "b".
// A single line is returned whole, and empty output gives an empty string.
std::string LastLine(const std::string& out) {
  std::string text = out;
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  const size_t start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

class CliStartRefusalTest : public ::testing::TestWithParam<Refusal> {
 protected:
  CliStartRefusalTest() : config(ProductsIni({kRowA})) {}
  // Only forms the folder's name from the config's path and creates nothing, so the files the
  // cases name below it are absent. The case's own options come last.
  std::string Args() const {
    std::string args = GetParam().args;
    const std::string dir = config.Path() + ".d";
    for (size_t at = args.find("@DIR"); at != std::string::npos; at = args.find("@DIR"))
      args.replace(at, 4, dir);
    return "--config " + config.Path() + " --simulate --zero-delay --no-progress " + args;
  }
  TempConfig config;
};

// Runs the same refusal twice, plain and with --json, and expects the same exit status from both.
TEST_P(CliStartRefusalTest, EndsWithItsOutcomeLast) {
  const Refusal& refusal = GetParam();
  const CliRun plain = RunCli(Args());
  EXPECT_EQ(plain.status, refusal.status);
  EXPECT_EQ(LastLine(plain.out), refusal.last) << plain.out;

  const CliRun json = RunCli(Args() + " --json");
  EXPECT_EQ(json.status, refusal.status);
  const std::string last = LastLine(json.out);
  // rfind with position 0 can match only at the front, so the last line must begin with the
  // outcome event.
  EXPECT_EQ(last.rfind("{\"event\":\"outcome\"", 0), 0u) << json.out;
  EXPECT_NE(last.find("\"status\":" + std::to_string(refusal.status)), std::string::npos) << last;
}

// The image and trace cases switch the history off, so that the file under test is the one that
// stops the run. Both output files that cannot be opened share status 73 and differ in their text.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CliStartRefusalTest,
    ::testing::Values(
        Refusal{"ImageFileMissing", "--no-history --image @DIR/absent.hex", 5, text::kNoImage},
        Refusal{"HistoryFileCannotBeOpened", "--history-file @DIR/absent/history.jsonl", 73,
                "the history file cannot be written"},
        Refusal{"TraceFileCannotBeOpened", "--no-history --trace @DIR/absent/t.txt", 73,
                "the trace file cannot be written"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });
}  // namespace
