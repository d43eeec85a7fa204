// VarnBootLoaderCli.exe, the console program built on the same code, under wine: the exit
// status tells how a simulated update ended.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "GuiProcess.h"

namespace {
struct CliCase {
  const char* arguments;
  int exitStatus;
};

void PrintTo(const CliCase& c, std::ostream* os) {
  *os << '"' << c.arguments << '"';
}

class CliProgram : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliProgram, ExitStatusNamesTheOutcome) {
  GuiProcess program("VarnBootLoaderCli.exe", GetParam().arguments);
  ASSERT_TRUE(program.Started());
  EXPECT_EQ(program.WaitForExit(300000), GetParam().exitStatus) << GetParam().arguments;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, CliProgram,
    ::testing::Values(CliCase{"--simulate --zero-delay --quiet", 0},
                      CliCase{"--simulate --zero-delay --quiet --sim-wrong-crc", 10},
                      CliCase{"--quiet --config no-such-folder\\config.ini", 2},
                      CliCase{"--no-such-option", 64}));
}  // namespace
