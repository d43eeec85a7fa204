// The console program at a terminal: progress bars redrawn in place on standard error, lines
// printed around them whole; lines as before where the output goes to a pipe.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/dialog/StatusTexts.h"
#include "tests/app/PtyRun.h"
#include "tests/app/ScreenModel.h"
#include "tests/app/TestSupport.h"

namespace {
const char kRows[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";
const char kRows2[] = "0x1A2B,0x3C02,2,0x1A2B,0x3CFF,-1";

// A bar's line: location, stage, bar, percent, done/total.
const std::regex kBarLine(R"(^(sim-\d+ +)?[A-Z_]+ +\[[#-]+\] +\d+% \(\d+/\d+\)$)");

class CliTerminalTest : public ::testing::Test {
 protected:
  std::vector<std::string> Args(const std::string& words) const {
    std::vector<std::string> args{"--config", m_config.Path()};
    for (const std::string& word : Words(words))
      args.push_back(word);
    return args;
  }
  PtyRun Run(const std::string& words, unsigned short columns, bool stdoutToPipe = false,
             const std::vector<std::string>& environment = {"TERM=xterm"}) const {
    return RunOnPty(VBL_CLI_PATH, Args(words), columns, 24, stdoutToPipe, environment);
  }
  static std::vector<std::string> Screen(const std::string& terminal) {
    ScreenModel screen;
    screen.Feed(terminal);
    return screen.Lines();
  }
  TempConfig m_config{ProductsIni({kRows, kRows2})};
};

bool IsStatus(const std::string& line) {
  static const std::set<std::string> statuses{text::kFindDevice, text::kBootloaderMode,
                                              text::kBurning, text::kDeviceOk, text::kBurnSuccess};
  return statuses.count(line) != 0;
}

bool IsNote(const std::string& line) {
  return line.rfind("VarnBootLoaderCli: ", 0) == 0;
}

// The last line shown that is not a note on standard error.
std::string LastOfOutput(const std::vector<std::string>& screen) {
  for (auto line = screen.rbegin(); line != screen.rend(); ++line) {
    if (!IsNote(*line))
      return *line;
  }
  return std::string();
}

TEST_F(CliTerminalTest, OneTabletsBarIsRedrawnInPlaceAndEveryLineStaysWhole) {
  // Real timing, so that bars are on the screen while the --verbose lines come.
  const PtyRun run = Run("--simulate --verbose", 72);
  ASSERT_EQ(run.status, 0) << run.terminal;
  const std::vector<std::string> screen = Screen(run.terminal);
  std::string lastStatus;
  bool crcKept = false;
  for (const std::string& line : screen) {
    if (std::regex_match(line, kBarLine)) {
      // A stage's bar is kept as a line once the stage is done; the terminal's width is kept.
      EXPECT_NE(line.find(" 100% ("), std::string::npos) << line;
      EXPECT_LE(line.size(), 71u) << line;
      crcKept = crcKept || line.rfind("READ_CRC ", 0) == 0;
    } else if (IsNote(line)) {
      EXPECT_EQ(line.find("VarnBootLoaderCli: ", 1), std::string::npos) << line;
      EXPECT_EQ(line.find("% ("), std::string::npos) << line;
    } else {
      EXPECT_TRUE(IsStatus(line)) << "not a whole line: " << line;
      lastStatus = line;
    }
  }
  EXPECT_TRUE(crcKept) << run.terminal;
  EXPECT_EQ(lastStatus, text::kBurnSuccess);
  // A frame is written over by the next one on its line.
  EXPECT_TRUE(std::regex_search(run.terminal, std::regex(R"(% \(\d+/\d+\)\r\x1b\[K[A-Z_]+ +\[)")))
      << run.terminal;
}

TEST_F(CliTerminalTest, EveryTabletHasABarAndTheirLinesStayWhole) {
  const PtyRun run = Run("--simulate --zero-delay --time-scale 20 --all --sim-count 3", 100);
  ASSERT_EQ(run.status, 0) << run.terminal;
  for (const char* location : {"sim-0", "sim-1", "sim-2"}) {
    EXPECT_TRUE(std::regex_search(
        run.terminal, std::regex(std::string("\x1b\\[K") + location + " +[A-Z_]+ +\\[")))
        << location << "\n"
        << run.terminal;
  }
  // At the end the bars are gone; what is left is the run's lines, each whole.
  const std::vector<std::string> screen = Screen(run.terminal);
  const std::regex line(
      R"(^((sim-\d: |summary sim-\d: 0 )(.*)|VarnBootLoaderCli: .*|all 3 tablets: Burn success\.)$)");
  for (const std::string& shown : screen) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(shown, parts, line)) << shown << "\n" << run.terminal;
    EXPECT_EQ(shown.find('['), std::string::npos) << shown;
    EXPECT_EQ(shown.find("VarnBootLoaderCli: ", 1), std::string::npos) << shown;
  }
  ASSERT_FALSE(screen.empty());
  EXPECT_EQ(screen.back(), "all 3 tablets: Burn success.");
}

TEST_F(CliTerminalTest, APipeGetsProgressLinesAndTheTerminalNoBar) {
  const struct {
    const char* args;
    const char* progress;  // the line of the last stage
    const char* last;
  } cases[] = {{"--simulate --zero-delay --time-scale 20", "progress READ_CRC 100% (3/3)",
                text::kBurnSuccess},
               {"--simulate --zero-delay --time-scale 20 --all --sim-count 2",
                "sim-1: progress READ_CRC 100% (3/3)", "all 2 tablets: Burn success."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const PtyRun run = Run(c.args, 80, true);
    ASSERT_EQ(run.status, 0) << run.pipe;
    const std::vector<std::string> lines = Lines(run.pipe);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.progress), lines.end()) << run.pipe;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last);
    EXPECT_EQ(run.terminal.find('\x1b'), std::string::npos) << run.terminal;
    EXPECT_EQ(run.terminal.find("% ("), std::string::npos) << run.terminal;
  }
}

TEST_F(CliTerminalTest, ProgressOnATerminalAsAsked) {
  const struct {
    const char* name;
    const char* args;
    std::vector<std::string> environment;
    bool lines;        // progress lines on the terminal
    bool bars;         // bars redrawn after a carriage return
    bool cursorMoves;  // ANSI sequences
  } cases[] = {
      {"lines asked for", "--progress=lines", {"TERM=xterm"}, true, false, false},
      {"a dumb terminal", "", {"TERM=dumb"}, false, true, false},
      {"no progress", "--no-progress", {"TERM=xterm"}, false, false, false},
      {"quiet", "--quiet", {"TERM=xterm"}, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PtyRun run = Run(std::string("--simulate --zero-delay --time-scale 20 ") + c.args, 80,
                           false, c.environment);
    ASSERT_EQ(run.status, 0) << run.terminal;
    EXPECT_EQ(run.terminal.find("progress READ_CRC 100% (3/3)\r\n") != std::string::npos, c.lines)
        << run.terminal;
    EXPECT_EQ(std::regex_search(run.terminal, std::regex(R"(\rREAD_CRC +\[#+\] 100% \(3/3\))")),
              c.bars)
        << run.terminal;
    EXPECT_EQ(run.terminal.find('\x1b') != std::string::npos, c.cursorMoves) << run.terminal;
    EXPECT_EQ(LastOfOutput(Screen(run.terminal)), text::kBurnSuccess);
  }
}
}  // namespace
