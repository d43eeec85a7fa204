// The command lines of the console program and the window programs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/frontend/FrontEndOptions.h"

namespace {
// The two programs differ only in name, epilogue and the console flag, so a difference in how they
// take the same arguments comes from these. The version test relies on the names, and the console
// help test on the epilogue.
FrontEndProgram Program(bool console) {
  FrontEndProgram program;
  program.name = console ? "VarnBootLoaderCli" : "VarnBootLoader";
  program.description = "Updates the firmware of a tablet listed in config.ini.";
  program.epilogue = console ? "Exit status:\n   0  Burn success.\n" : "";
  program.console = console;
  return program;
}

// One command line and its expected result. Rows that proceed carry an exit code of 0 that is not
// compared.
struct Case {
  const char* name;
  bool console;
  std::vector<std::string> args;
  bool proceed;
  int exitCode;  // when not proceeding
};

// Each row runs as a test of its own, named after the row, so names must be unique and made of
// letters, digits and underscores.
class FrontEndCommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(FrontEndCommandLine, TakenOrRefused) {
  const Case& c = GetParam();
  FrontEndOptions options;
  const FrontEndParse parse = ParseFrontEndOptions(c.args, Program(c.console), &options);
  // The parser's output is added to a failure, to show why a line was refused.
  EXPECT_EQ(parse.proceed, c.proceed) << parse.output;
  if (!c.proceed) {
    EXPECT_EQ(parse.exitCode, c.exitCode) << parse.output;
  }
}

// Help does not proceed either, but ends with 0 where a refusal ends with kExitUsage. Several rows
// sit at an edge: 65536 is one above the highest port, the long serial has 31 characters, and
// "1.00," ends in an empty list item. Options that depend on another one, such as --sim-seed on
// --simulate, appear without it as refused, and the seed, the release list and the dashboard also
// appear with it as taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrontEndCommandLine,
    ::testing::Values(
        Case{"ConsoleRefusesUnknownOption", true, {"--no-such-option"}, false, kExitUsage},
        Case{"ConsoleRefusesStrayArgument", true, {"tablet.hex"}, false, kExitUsage},
        // A shortcut's arguments or a file dropped on the icon must not keep the window away.
        Case{"WindowIgnoresUnknownOption", false, {"--no-such-option"}, true, 0},
        Case{"WindowIgnoresDroppedFile", false, {"C:\\Users\\me\\tablet.hex"}, true, 0},
        Case{"WindowStillRefusesABadValue", false, {"--time-scale", "0"}, false, kExitUsage},
        Case{"SeedWithoutSimulateRefused", true, {"--sim-seed", "7"}, false, kExitUsage},
        Case{"SeedWithoutSimulateRefusedByWindow", false, {"--sim-seed", "7"}, false, kExitUsage},
        Case{"SeedWithSimulate", true, {"--simulate", "--sim-seed", "7"}, true, 0},
        Case{"ShortQuietAndVerbose", true, {"-q", "-v"}, true, 0},
        Case{"ImageReleaseWithImage",
             true,
             {"--image", "a.hex", "--image-release", "12.34"},
             true,
             0},
        Case{"ImageReleaseTwoDigitsAfterTheDot",
             true,
             {"--image", "a.hex", "--image-release", "1.123"},
             false,
             kExitUsage},
        Case{"ImageReleaseNotDecimal",
             true,
             {"--image", "a.hex", "--image-release", "1.0f"},
             false,
             kExitUsage},
        Case{"SimReleaseList", true, {"--simulate", "--sim-release", "1.00,2.10"}, true, 0},
        Case{"SimReleaseEmptyItem",
             true,
             {"--simulate", "--sim-release", "1.00,"},
             false,
             kExitUsage},
        Case{"SimReleaseWithoutSimulate", true, {"--sim-release", "1.00"}, false, kExitUsage},
        Case{"SimSerialWithoutSimulate", true, {"--sim-serial", "A"}, false, kExitUsage},
        Case{"SimSerialTooLong",
             true,
             {"--simulate", "--sim-serial", "0123456789012345678901234567890"},
             false,
             kExitUsage},
        Case{"SimSerialWithBlank", true, {"--simulate", "--sim-serial", "A B"}, false, kExitUsage},
        Case{"ProgressOfAnotherKindRefused", true, {"--progress=dots"}, false, kExitUsage},
        Case{"DashboardOfAStation", true, {"--watch", "--dashboard", "8080"}, true, 0},
        Case{"DashboardNeedsAStation", true, {"--dashboard", "8080"}, false, kExitUsage},
        Case{"DashboardPortOutOfRange",
             true,
             {"--watch", "--dashboard", "65536"},
             false,
             kExitUsage},
        Case{"Help", true, {"--help"}, false, 0}, Case{"WindowHelp", false, {"--help"}, false, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Each decimal digit becomes one hex digit, so 12.34 is 0x1234 and not 1234. The value 0.09 shows
// that leading zeros keep their places: it gives 0x0009.
TEST(FrontEndOptions, ReleasesAreTakenAsTheirBcdNumbers) {
  FrontEndOptions options;
  // An assertion rather than an expectation, as the values below mean nothing after a refused
  // line.
  ASSERT_TRUE(ParseFrontEndOptions({"--image", "a.hex", "--image-release", "12.34", "--simulate",
                                    "--sim-release", "1.00,0.09", "--sim-serial", "S1,S2"},
                                   Program(true), &options)
                  .proceed);
  EXPECT_EQ(options.run.imageRelease, 0x1234);
  EXPECT_EQ(options.simulate.releases, (std::vector<uint16_t>{0x0100, 0x0009}));
  EXPECT_EQ(options.simulate.serials, (std::vector<std::string>{"S1", "S2"}));
}

// Lets a test that needs only the result leave the options out; they then go to a local that is
// dropped.
FrontEndParse Parse(bool console, const std::vector<std::string>& args,
                    FrontEndOptions* options = nullptr) {
  FrontEndOptions ignored;
  return ParseFrontEndOptions(args, Program(console), options ? options : &ignored);
}

TEST(FrontEndOptions, ShortFormsOfQuietAndVerbose) {
  FrontEndOptions options;
  ASSERT_TRUE(Parse(true, {"-q", "-v"}, &options).proceed);
  EXPECT_TRUE(options.quiet);
  EXPECT_TRUE(options.verbose);
  // The same options object is used again on purpose: quiet was set by the first parse and must be
  // false after the second.
  ASSERT_TRUE(Parse(true, {"--verbose"}, &options).proceed);
  EXPECT_FALSE(options.quiet);
  EXPECT_TRUE(options.verbose);
}

// No argument at all must give kAuto, and a value may follow an equals sign or stand as the next
// argument.
TEST(FrontEndOptions, ProgressModes) {
  const struct {
    std::vector<std::string> args;
    ProgressMode mode;
  } cases[] = {{{}, ProgressMode::kAuto},
               {{"--progress=auto"}, ProgressMode::kAuto},
               {{"--progress", "bar"}, ProgressMode::kBar},
               {{"--progress=lines"}, ProgressMode::kLines}};
  for (const auto& c : cases) {
    // Fresh options for each case, so a mode cannot carry over from the one before.
    FrontEndOptions options;
    ASSERT_TRUE(Parse(true, c.args, &options).proceed);
    // The last argument labels the failure. The first case has none, and back() on an empty vector
    // is undefined.
    EXPECT_EQ(options.progressMode, c.mode) << (c.args.empty() ? "" : c.args.back());
  }
}

TEST(FrontEndOptions, VersionNamesTheProgram) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // blank after the name matters: without it the window program's name would also match the
  // console program's.
  EXPECT_EQ(Parse(true, {"--version"}).output.rfind("VarnBootLoaderCli ", 0), 0u);
  EXPECT_EQ(Parse(false, {"--version"}).output.rfind("VarnBootLoader ", 0), 0u);
}

TEST(FrontEndOptions, ConsoleHelpWritesTheOptionalValueWithoutABlank) {
  const std::string help = Parse(true, {"--help"}).output;
  EXPECT_NE(help.find("--simulate[=NVID:NPID:NMI,BVID:BPID]"), std::string::npos) << help;
  EXPECT_NE(help.find("-q,--quiet"), std::string::npos) << help;
  EXPECT_NE(help.find("-v,--verbose"), std::string::npos) << help;
  // This text comes from the epilogue that Program sets for the console only.
  EXPECT_NE(help.find("Exit status:"), std::string::npos) << help;
}

TEST(FrontEndOptions, WindowHelpIsPlainLinesWithoutTheConsoleOptions) {
  const std::string help = Parse(false, {"--help"}).output;
  // Both progress options are listed because neither name contains the other: in --no-progress
  // only one dash stands before "progress".
  for (const char* absent : {"--quiet", "--verbose", "--timeout", "--no-progress", "--progress"})
    EXPECT_EQ(help.find(absent), std::string::npos) << absent << "\n" << help;
  // Here a colon and the description follow the option on the same line, in place of a padded
  // column.
  EXPECT_NE(help.find("--simulate[=NVID:NPID:NMI,BVID:BPID]: "), std::string::npos) << help;
  EXPECT_NE(help.find("--sim-seed"), std::string::npos) << help;
  std::istringstream lines(help);
  std::string line;
  while (std::getline(lines, line)) {
    // Short lines, and no columns padded with blanks (they fall apart in a proportional font).
    EXPECT_LE(line.size(), 64u) << line;
    // Indentation is allowed, so the search for two blanks in a row begins at the first character
    // that is not a blank.
    const size_t text = line.find_first_not_of(' ');
    // An empty line has no text to search; only its length is checked.
    if (text != std::string::npos) {
      EXPECT_EQ(line.find("  ", text), std::string::npos) << line;
    }
  }
}
}  // namespace
