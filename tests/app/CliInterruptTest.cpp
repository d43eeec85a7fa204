// The console program when its output is closed early or it is interrupted.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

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
  const int status = cli.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_LE(ListingsIn(trace), listingsBefore + kListingsPerAttempt)
      << "the search went on after the interrupt";
  EXPECT_EQ(cli.ReadRest().find(text::kNotSupported), std::string::npos);
}
}  // namespace
