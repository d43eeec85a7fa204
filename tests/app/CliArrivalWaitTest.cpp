// The wait for a bootloader's first arrival after the restart request, as a separate process on
// the simulated tablet: a PC that installs a driver for the bootloader's new identity makes it
// come later than the connection loop's own attempts last. The clock runs 5 times faster: the
// slow arrival comes well after those attempts and well before the bound.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>
#include <vector>

#include "app/dialog/StatusTexts.h"
#include "tests/app/CliProcess.h"
#include "tests/app/CliRun.h"
#include "tests/app/TestSupport.h"

namespace {
const char kRowA[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";
const char kRowB[] = "0x1A2B,0x3C02,2,0x1A2B,0x3CFF,-1";

enum class Runner { kPlain, kAll, kWatch };

struct Case {
  const char* name;
  Runner runner;
  std::string args;  // the arrival's and the wait's options
  int status;        // the tablet's: the plain run's exit status, or its summary's
  const char* said;  // a text the output (both streams) holds
};
void PrintTo(const Case& value, std::ostream* out) {
  *out << value.name;
}

// 10 s after the request at the sped-up clock: the loop's own attempts are over after 4 s.
const char kSlow[] = "--sim-first-arrival-ms 10000";
// Ten minutes: it never comes while the run lasts.
const char kNever[] = "--sim-first-arrival-ms 600000";

class CliArrivalWaitTest : public ::testing::TestWithParam<Case> {
 protected:
  CliArrivalWaitTest() : config(ProductsIni({kRowA, kRowB})), errPath(config.Path() + ".err") {}

  struct Told {
    int status = -1;
    std::string out;  // standard output and standard error
  };
  Told Run(const Case& c) {
    const std::string base = "--config " + config.Path() +
                             " --simulate --zero-delay --time-scale 5 --no-progress " + c.args;
    Told told;
    if (c.runner == Runner::kPlain) {
      const CliRun run = RunShell("", VBL_CLI_PATH, base, true);
      told.status = run.status;
      told.out = run.out;
      return told;
    }
    if (c.runner == Runner::kAll) {
      // Both tablets end alike: the run's status is 0 only when both succeeded.
      const CliRun run = RunShell("", VBL_CLI_PATH, base + " --all --sim-count 2", true);
      told.status = run.status;
      told.out = run.out;
      return told;
    }
    std::vector<std::string> args{"--config",     config.Path(), "--simulate",   "--zero-delay",
                                  "--time-scale", "5",           "--no-progress"};
    for (size_t at = 0; at < c.args.size();) {
      const size_t end = c.args.find(' ', at);
      args.push_back(c.args.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? end : end + 1;
    }
    args.push_back("--watch");
    CliProcess cli(args, errPath);
    std::string line;
    if (cli.ReadUntil("summary sim-0: ", &line))
      told.status = std::stoi(line.substr(line.find(": ") + 2));
    told.out = line + "\n";
    cli.Signal(SIGINT);
    told.out += cli.ReadRest();
    cli.Wait();
    told.out += cli.Err();
    return told;
  }

  TempConfig config;
  std::string errPath;
};

TEST_P(CliArrivalWaitTest, BootloaderIsAwaitedUpToTheBound) {
  const Case& c = GetParam();
  const Told told = Run(c);
  EXPECT_EQ(told.status, c.status) << told.out;
  EXPECT_NE(told.out.find(c.said), std::string::npos) << told.out;
}

INSTANTIATE_TEST_SUITE_P(
    Runners, CliArrivalWaitTest,
    ::testing::Values(
        Case{"PlainRunWaitsForTheSlowArrival", Runner::kPlain, kSlow, 0, text::kBurnSuccess},
        Case{"AllWaitsForTheSlowArrivals", Runner::kAll, kSlow, 0, "summary sim-1: 0"},
        Case{"StationWaitsForTheSlowArrival", Runner::kWatch, kSlow, 0,
             "summary sim-0: 0 Burn success."},
        Case{"PlainRunEndsAtTheBound", Runner::kPlain, std::string(kNever) + " --arrival-wait 6", 4,
             "no bootloader 1A2B:3CFF (any interface) appeared within 6 s (--arrival-wait)"},
        Case{"StationEndsAtTheBound", Runner::kWatch, std::string(kNever) + " --arrival-wait 6", 4,
             "appeared within 6 s (--arrival-wait)"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
}  // namespace
