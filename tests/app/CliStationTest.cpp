// The station (--watch) as a separate process: it sleeps while no tablet comes, and Ctrl-C ends
// it cleanly, stopping a tablet being programmed and saying where it stands.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/dialog/StatusTexts.h"
#include "tests/app/CliProcess.h"
#include "tests/app/TestSupport.h"

namespace {
const char kRowA[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";

class CliStationTest : public ::testing::Test {
 protected:
  CliStationTest() : config(ProductsIni({kRowA})), errPath(config.Path() + ".err") {}
  // Sends Ctrl-C and reads what the station says before it ends.
  struct Ended {
    int status = -1;  // the exit status; -1 when ended by a signal
    std::string out;
    std::string err;
  };
  static Ended Interrupt(CliProcess& cli) {
    cli.Signal(SIGINT);
    Ended ended;
    ended.out = cli.ReadRest();
    const int status = cli.Wait();
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ended.err = cli.Err();
    return ended;
  }

  TempConfig config;
  std::string errPath;
};

#ifndef VBL_RUNTIME_THREAD_WAKES
// The times the process's threads gave up the processor to wait, in all: a thread that sleeps
// until something happens adds none, one that wakes to look adds one each time.
long ContextSwitches(pid_t pid) {
  long switches = 0;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      // Voluntary only: a thread that runs on a loaded machine is switched out by others.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        switches += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return switches;
}
#endif

TEST_F(CliStationTest, SleepsWhileNoTabletComesAndEndsCleanlyOnCtrlC) {
  CliProcess cli({"--config", config.Path(), "--simulate", "--zero-delay", "--no-progress",
                  "--sim-count", "2", "--watch"},
                 errPath);
  std::string line;
  ASSERT_TRUE(cli.ReadUntil("summary sim-", &line));
  EXPECT_EQ(line.substr(line.find(':')), ": 0 Burn success.");
  ASSERT_TRUE(cli.ReadUntil("summary sim-", &line));
  EXPECT_EQ(line.substr(line.find(':')), ": 0 Burn success.");
  // Both tablets are back and left plugged in: nothing is to be done but the station's last
  // look at the bus. A station that looked every 100 ms would wait some 20 times in two
  // seconds (as the runtime's own thread does under ThreadSanitizer, where this cannot be
  // measured).
#ifndef VBL_RUNTIME_THREAD_WAKES
  const long before = ContextSwitches(cli.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LE(ContextSwitches(cli.Pid()) - before, 5);
#endif

  const Ended ended = Interrupt(cli);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(ended.out, "station ended: all 2 tablets: Burn success.\n");
  EXPECT_NE(ended.err.find("interrupted: the station ends"), std::string::npos) << ended.err;
}

TEST_F(CliStationTest, CtrlCStopsATabletBeingProgrammedAndSaysSo) {
  // PROGRAM_FLASH is never answered: the tablet is surely still being programmed (its give-up
  // is 15 s away) once a progress line of the records has been read. The accepted boot
  // information is no such sign: the erase goes out after it, and a busy machine may deliver the
  // interrupt first.
  CliProcess cli(
      {"--config", config.Path(), "--simulate", "--sim-silent-at-command", "3", "--watch"},
      errPath);
  std::string line;
  do {
    ASSERT_TRUE(cli.ReadUntil("sim-0: progress ", &line));
  } while (line.find("/3)") != std::string::npos);  // the erase's transmissions
  const Ended ended = Interrupt(cli);
  EXPECT_EQ(ended.status, 14) << ended.err;
  EXPECT_NE(ended.out.find("summary sim-0: 14 "), std::string::npos) << ended.out;
  EXPECT_NE(ended.out.find("station ended: 1 of 1 tablets failed (status 14)"), std::string::npos)
      << ended.out;
  EXPECT_NE(ended.err.find("interrupted: the station ends; 1 tablet was stopped in its update"),
            std::string::npos)
      << ended.err;
  EXPECT_NE(
      ended.err.find("sim-0: interrupted during the update. The tablet waits in its bootloader"),
      std::string::npos)
      << ended.err;
}

TEST_F(CliStationTest, AStopWithNoTabletUnderWayIsNoError) {
  CliProcess cli({"--config", config.Path(), "--simulate", "--zero-delay", "--no-progress",
                  "--json", "--watch"},
                 errPath);
  std::string line;
  ASSERT_TRUE(cli.ReadUntil("{\"event\":\"summary\"", &line));
  const Ended ended = Interrupt(cli);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(ended.out.find("\"event\":\"error\""), std::string::npos) << ended.out;
  EXPECT_NE(ended.out.find("\"watch\":true"), std::string::npos) << ended.out;
}

TEST_F(CliStationTest, CtrlCWhileATabletsReturnIsAwaitedEndsTheWaitAndSaysSo) {
  // The tablet never comes back: its return is awaited for 5 s after "Burn success.". The
  // interrupt ends the wait: the tablet is stopped before its update's end (14), which is not
  // taken for a tablet that did not come back (17).
  CliProcess cli({"--config", config.Path(), "--simulate", "--zero-delay", "--no-progress",
                  "--sim-no-return", "--watch"},
                 errPath);
  std::string line;
  ASSERT_TRUE(cli.ReadUntil(std::string("sim-0: ") + text::kBurnSuccess, &line));
  const Ended ended = Interrupt(cli);
  EXPECT_EQ(ended.status, 14) << ended.err;
  EXPECT_NE(ended.out.find("summary sim-0: 14 "), std::string::npos) << ended.out;
  EXPECT_NE(ended.err.find("sim-0: interrupted while the tablet's return in normal mode at "
                           "location sim-0 was awaited, after 1 RUN_APPLICATION; the flash was "
                           "verified"),
            std::string::npos)
      << ended.err;
}
}  // namespace
