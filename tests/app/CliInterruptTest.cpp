// The console program when its output is closed early or it is interrupted.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/dialog/StatusTexts.h"
#include "tests/app/CliProcess.h"
#include "tests/app/TestSupport.h"

namespace {
const char kRowA[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";

class CliInterruptTest : public ::testing::Test {
 protected:
  CliInterruptTest() : config(ProductsIni({kRowA})), errPath(config.Path() + ".err") {}
  TempConfig config;
  std::string errPath;
};

TEST_F(CliInterruptTest, ClosedOutputDoesNotStopTheUpdate) {
  // As `VarnBootLoaderCli --simulate | head -2`: the reader goes after two lines.
  CliProcess cli(
      {"--config", config.Path(), "--simulate", "--time-scale", "10", "--sim-in-bootloader"},
      errPath);
  std::string line;
  ASSERT_TRUE(cli.ReadLine(&line));
  ASSERT_TRUE(cli.ReadLine(&line));
  cli.CloseOutput();
  const int status = cli.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << cli.Err();
}

TEST_F(CliInterruptTest, InterruptWhileProgrammingEndsCleanlyWithItsStatus) {
  // PROGRAM_FLASH is never answered, so the programming is surely still under way (its give-up
  // is 15 s away) when the first progress line of the records has been read.
  CliProcess cli({"--config", config.Path(), "--simulate", "--sim-in-bootloader",
                  "--sim-silent-at-command", "3"},
                 errPath);
  std::string line;
  ASSERT_TRUE(cli.ReadUntil(text::kBurning, &line));
  do {
    ASSERT_TRUE(cli.ReadUntil("progress ", &line));
  } while (line.find("/3)") != std::string::npos);  // the erase's transmissions
  cli.Signal(SIGINT);
  const std::string rest = cli.ReadRest();
  const int status = cli.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 14);
  EXPECT_EQ(rest.find("progress"), std::string::npos) << rest;
  const std::string err = cli.Err();
  EXPECT_NE(err.find("bootloader"), std::string::npos) << err;
  EXPECT_NE(err.find("run VarnBootLoaderCli again"), std::string::npos) << err;
}

// The listings of the HID interfaces the search has made so far, as the trace file tells
// (written line by line).
size_t ListingsIn(const std::string& tracePath) {
  std::ifstream in(tracePath);
  size_t listings = 0;
  for (std::string line; std::getline(in, line);)
    listings += line.rfind("# LIST ", 0) == 0 ? 1 : 0;
  return listings;
}

TEST_F(CliInterruptTest, InterruptWhileSearchingEndsAtOnce) {
  // No configured tablet is plugged in: the search would go on for 20 attempts, each listing
  // the interfaces present (and opening none of them).
  constexpr size_t kListingsPerAttempt = 2;
  const std::string trace = config.Path() + ".trace";
  CliProcess cli({"--config", config.Path(), "--simulate=1A2B:3C05:2,1A2B:3DFF", "--trace", trace},
                 errPath);
  std::string line;
  ASSERT_TRUE(cli.ReadLine(&line));
  ASSERT_EQ(line, text::kFindDevice);
  // Interrupted once the search has begun; at most the attempt under way may follow.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (ListingsIn(trace) == 0 && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const size_t listingsBefore = ListingsIn(trace);
  ASSERT_GT(listingsBefore, 0u);
  cli.Signal(SIGINT);
  const std::string rest = cli.ReadRest();
  const int status = cli.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 14);
  EXPECT_LE(ListingsIn(trace), listingsBefore + kListingsPerAttempt)
      << "the search went on after the interrupt";
  EXPECT_EQ(rest, "interrupted\n");
  EXPECT_NE(
      cli.Err().find(
          "interrupted before any tablet was asked to restart: nothing was sent to any tablet"),
      std::string::npos)
      << cli.Err();
}

// An interrupt at each stage of an update: a documented status, the outcome's text last on
// standard output, and a note that says where the tablet stands.
struct Stage {
  const char* name;
  std::vector<std::string> args;     // besides --config and --simulate
  const char* simulate;              // the --simulate value; null: the configured identity
  std::vector<std::string> waitFor;  // lines (prefixes) read, in turn, before the interrupt
  const char* where;                 // in the note on standard error
  // The tablet's record names the interrupt with where the update stood (empty: no record).
  const char* recorded = "";
};
void PrintTo(const Stage& stage, std::ostream* out) {
  *out << stage.name;
}

class CliInterruptAtStageTest : public ::testing::TestWithParam<Stage> {
 protected:
  CliInterruptAtStageTest() : config(ProductsIni({kRowA})), errPath(config.Path() + ".err") {}
  TempConfig config;
  std::string errPath;
};

TEST_P(CliInterruptAtStageTest, EndsWithItsStatusAndSaysWhereTheTabletStands) {
  const Stage& stage = GetParam();
  const std::string history = config.Path() + ".history.jsonl";
  std::vector<std::string> args = {"--config", config.Path(), "--history-file", history};
  args.push_back(stage.simulate != nullptr ? std::string("--simulate=") + stage.simulate
                                           : std::string("--simulate"));
  args.insert(args.end(), stage.args.begin(), stage.args.end());
  CliProcess cli(args, errPath);
  std::string line;
  for (const std::string& prefix : stage.waitFor)
    ASSERT_TRUE(cli.ReadUntil(prefix, &line)) << prefix << "\n" << cli.Err();
  cli.Signal(SIGINT);
  const std::vector<std::string> rest = Lines(cli.ReadRest());
  const int status = cli.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  // Whenever it comes, an interrupt ends the run with its own status: a tablet whose return
  // was awaited is not taken for one that did not come back.
  EXPECT_EQ(WEXITSTATUS(status), 14) << cli.Err();
  ASSERT_FALSE(rest.empty());
  EXPECT_EQ(rest.back(), "interrupted");
  EXPECT_NE(cli.Err().find(stage.where), std::string::npos) << cli.Err();
  if (*stage.recorded == '\0')
    return;
  std::ifstream file(history);
  std::string record;
  ASSERT_TRUE(std::getline(file, record)) << "no record in " << history;
  EXPECT_NE(record.find("\"status\":14"), std::string::npos) << record;
  EXPECT_NE(record.find("\"name\":\"interrupted\""), std::string::npos) << record;
  EXPECT_NE(record.find(stage.recorded), std::string::npos) << record;
}

INSTANTIATE_TEST_SUITE_P(
    Stages, CliInterruptAtStageTest,
    ::testing::Values(
        // The tablet restarts as a bootloader that config.ini does not name: the search for
        // the bootloader goes on for seconds.
        Stage{"AskedToRestart",
              {"--no-progress"},
              "1A2B:3C01:2,1A2B:3DFF",
              {text::kBootloaderMode},
              "after the tablet was asked to restart into its bootloader: it restarts and then "
              "waits in its bootloader, not erased"},
        // READ_BOOT_INFO is never answered, so the erase waits for it.
        Stage{"InItsBootloader",
              {"--no-progress", "--sim-silent-boot-info"},
              nullptr,
              {text::kBurning},
              "before the erase: the tablet waits in its bootloader, not erased"},
        Stage{"Erasing",
              {"--sim-silent-at-command", "2"},
              nullptr,
              {text::kDeviceOk, "progress ERASE_FLASH"},
              "The tablet waits in its bootloader and may be partly erased"},
        Stage{"Programming",
              {"--sim-silent-at-command", "3"},
              nullptr,
              {text::kDeviceOk, "progress PROGRAM_FLASH"},
              "The tablet waits in its bootloader, erased and partly programmed",
              "interrupted during PROGRAM_FLASH"},
        Stage{"Checking",
              {"--sim-silent-at-command", "4"},
              nullptr,
              {text::kDeviceOk, "progress READ_CRC"},
              "The tablet waits in its bootloader, programmed but not verified"},
        // The tablet never comes back after "Burn success.": its return is awaited.
        Stage{"ReturnAwaited",
              {"--no-progress", "--zero-delay", "--sim-no-return"},
              nullptr,
              {text::kBurnSuccess},
              "interrupted while the tablet's return in normal mode at location sim-0 was "
              "awaited, after 1 RUN_APPLICATION; the flash was verified",
              "interrupted while its return was awaited (the flash was verified)"}),
    [](const ::testing::TestParamInfo<Stage>& info) { return info.param.name; });
}  // namespace
