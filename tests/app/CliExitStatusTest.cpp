// The console program's exit statuses, run as a separate process on the simulated tablet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialog/StatusTexts.h"
#include "tests/app/CliRun.h"
#include "tests/app/TestSupport.h"

namespace {
// Fields one to three are the normal-mode identity and four to six the bootloader's. The row has
// to agree with the tablet that --simulate=1A2B:3C01:2,1A2B:3CFF describes, or the search finds
// nothing.
const char kRowA[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";
// Quick: immediate tablet, link clock 50 times faster for the give-ups.
const char kFast[] = "--simulate --zero-delay --time-scale 50 --no-progress";

// One run of the program and what it has to end with. The table below is built before the suite's
// set-up has made any configuration file, so a case can't hold a real path and uses @ keys in its
// place.
struct Case {
  const char* name;
  // Command line with @ keys, such as "@GOOD @FAST", that Expand turns into options just before
  // the run.
  std::string args;
  int status;
  const char* lastLine;  // null: not checked
};
// Test names in listings show the case's name.
void PrintTo(const Case& value, std::ostream* out) {
  *out << value.name;
}

// The configuration files are made once and shared by the cases, which is possible because a case
// only hands their paths to the program.
class CliExitStatusTest : public ::testing::TestWithParam<Case> {
 protected:
  // GoogleTest calls this once, before the suite's first case. Each file leads to a different
  // ending: 3C03 is a product that ends with "no image" (5), ListNum=0 is refused as ill-formed
  // (3), and two rows with the same bootloader 1A2B:3CFF make a tablet in that mode ambiguous
  // (18).
  static void SetUpTestSuite() {
    good = new TempConfig(ProductsIni({kRowA}));
    noImage = new TempConfig(ProductsIni({"0x1A2B,0x3C03,2,0x1A2B,0x3CFF,-1"}));
    illFormed = new TempConfig("[Products]\nListNum=0\n");
    shared = new TempConfig(ProductsIni({kRowA, "0x1A2B,0x3C02,2,0x1A2B,0x3CFF,-1"}));
  }
  // The fixture owns the four files through plain pointers, so they have to be deleted here, after
  // the last case has run.
  static void TearDownTestSuite() {
    delete good;
    delete noImage;
    delete illFormed;
    delete shared;
  }
  // Works on its own copy of the arguments. It reads the shared files' paths, so it may run only
  // between the suite's set-up and tear-down.
  static std::string Expand(std::string args) {
    const auto replace = [&](const std::string& key, const std::string& value) {
      // The search starts again at the front after each replacement and stops when the key is
      // gone. A value that contained its own key would therefore loop for ever.
      for (size_t at = args.find(key); at != std::string::npos; at = args.find(key)) {
        args.replace(at, key.size(), value);
      }
    };
    // Later keys are also looked for in text already inserted. No key is the beginning of another,
    // so the order of these calls doesn't change the result.
    replace("@GOOD", "--config " + good->Path());
    replace("@NOIMAGE", "--config " + noImage->Path());
    replace("@ILL", "--config " + illFormed->Path());
    replace("@SHARED", "--config " + shared->Path());
    // The tablet's normal identity is the second row's, but it starts as 1A2B:3CFF, which both
    // rows of @SHARED name. The program can't tell the product from that, so without --row it ends
    // with 18, and with --row 2 it burns.
    replace("@BOOTLOADER2",
            "--simulate=1A2B:3C02:2,1A2B:3CFF --sim-in-bootloader --zero-delay --time-scale 50 "
            "--no-progress");
    // A path obtained from the good configuration's object, used for the runs that have to end
    // with 2.
    replace("@MISSING", "--config " + good->MissingPath());
    replace("@FAST", kFast);
    return args;
  }
  // Null outside the suite's run; SetUpTestSuite fills the pointers and TearDownTestSuite frees
  // what they point to.
  static TempConfig* good;
  static TempConfig* noImage;
  static TempConfig* illFormed;
  static TempConfig* shared;  // two models, one bootloader identity
};
// Static data members need a definition outside the class; without these four the test doesn't
// link.
TempConfig* CliExitStatusTest::good = nullptr;
TempConfig* CliExitStatusTest::noImage = nullptr;
TempConfig* CliExitStatusTest::illFormed = nullptr;
TempConfig* CliExitStatusTest::shared = nullptr;

// Gives the last line that isn't empty, or an empty string if there is none, so that blank lines
// at the end don't hide the outcome.
std::string LastLine(const std::string& out) {
  std::istringstream in(out);
  std::string line;
  std::string last;
  while (std::getline(in, line)) {
    if (!line.empty())
      last = line;
  }
  return last;
}

// The status is compared in every case, the last line only where the case names one. The whole
// output goes into the failure message, since the program ran in another process.
TEST_P(CliExitStatusTest, EndsWithItsStatus) {
  const Case& c = GetParam();
  const CliRun run = RunCli(Expand(c.args));
  EXPECT_EQ(run.status, c.status) << run.out;
  // The usage errors and the trace that can't be created leave the text null: there only the
  // status is fixed.
  if (c.lastLine != nullptr) {
    EXPECT_EQ(LastLine(run.out), c.lastLine) << run.out;
  }
}

// Cases with a tablet of their own spell out the options, because @FAST already holds --simulate.
// Silence at command 2, 3 or 4 gives up in erasing (7), programming (8) or reading the CRC (9). A
// lost trace turns a success into 73, but a failed verification keeps its 10. With --all a failed
// tablet gives 15, whatever its own ending was. GoogleTest needs unique names of letters and
// digits, which the last argument takes from the case.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CliExitStatusTest,
    ::testing::Values(
        Case{"Success", "@GOOD @FAST", 0, text::kBurnSuccess},
        Case{"SuccessWithTiming", "@GOOD --simulate --time-scale 10", 0, text::kBurnSuccess},
        Case{"ConfigMissing", "@MISSING @FAST", 2, "config.ini missing"},
        Case{"ConfigIllFormed", "@ILL @FAST", 3, "config.ini ill-formed"},
        Case{"ConfigMissingQuiet", "@MISSING @FAST -q", 2, "config.ini missing"},
        Case{"NoDevice",
             "@GOOD --simulate=1A2B:3C05:2,1A2B:3DFF --zero-delay --time-scale 50 --no-progress", 4,
             text::kNotSupported},
        Case{"NoImage", "@NOIMAGE @FAST", 5, text::kNoImage},
        Case{"ReadBootInfoGiveUp", "@GOOD @FAST --sim-silent-boot-info", 6,
             text::kNoResponseReadBootInfo},
        Case{"EraseGiveUp", "@GOOD @FAST --sim-silent-at-command 2", 7,
             text::kNoResponseEraseFlash},
        Case{"ProgramGiveUp", "@GOOD @FAST --sim-silent-at-command 3", 8,
             text::kNoResponseProgramFlash},
        Case{"ReadCrcGiveUp", "@GOOD @FAST --sim-silent-at-command 4", 9, text::kNoResponseReadCrc},
        Case{"VerificationFailed", "@GOOD @FAST --sim-wrong-crc", 10, text::kVerificationFailed},
        Case{"DeviceLost", "@GOOD @FAST --sim-unplug-at-record 200", 11,
             "The device was removed during the update. Reconnect it and run VarnBootLoaderCli "
             "again."},
        // PROGRAM_FLASH is never answered: its give-up is 15 s away, the limit 1 s.
        Case{"TimeLimit",
             "@GOOD --simulate --zero-delay --no-progress --sim-silent-at-command 3 --timeout 1",
             19, "time limit reached"},
        Case{"TimeoutZeroIsNoLimit", "@GOOD @FAST --timeout 0", 0, text::kBurnSuccess},
        Case{"RunApplicationLostOnce", "@GOOD @FAST --sim-lost-run-application 1", 0,
             text::kBurnSuccess},
        Case{"StaysInItsBootloader", "@GOOD @FAST --sim-lost-run-application 3", 17,
             "programmed and verified, but the tablet did not come back in normal mode"},
        Case{"NeverComesBack", "@GOOD @FAST --sim-no-return", 17,
             "programmed and verified, but the tablet did not come back in normal mode"},
        Case{"NeverComesBackQuiet", "@GOOD @FAST --sim-no-return -q", 17,
             "programmed and verified, but the tablet did not come back in normal mode"},
        Case{"NoConfirmKeepsTheEarlierSuccess", "@GOOD @FAST --sim-no-return --no-confirm", 0,
             text::kBurnSuccess},
        Case{"AllOneTablet", "@GOOD @FAST --all", 0, "1 tablet: Burn success."},
        Case{"AllOneNeverComesBack",
             "@GOOD @FAST --all --sim-count 2 --sim-faulty 1 --sim-no-return", 15,
             "1 of 2 tablets failed (status 15)"},
        Case{"AllNonePresent",
             "@GOOD --simulate=1A2B:3C05:2,1A2B:3DFF --zero-delay --time-scale 50 --no-progress "
             "--all",
             4, "no configured tablet found (status 4)"},
        Case{"SharedBootloader", "@SHARED @BOOTLOADER2", 18,
             "bootloader shared by several products: nothing was erased (--row names the "
             "product)"},
        Case{"SharedBootloaderQuiet", "@SHARED @BOOTLOADER2 -q", 18,
             "bootloader shared by several products: nothing was erased (--row names the "
             "product)"},
        Case{"SharedBootloaderOfTheRowNamed", "@SHARED @BOOTLOADER2 --row 2", 0,
             text::kBurnSuccess},
        Case{"AllSharedBootloaders", "@SHARED @BOOTLOADER2 --all --sim-count 2", 15,
             "2 of 2 tablets failed (status 15)"},
        Case{"RowBeyondTheList", "@SHARED @BOOTLOADER2 --row 3", 64, nullptr},
        Case{"RowZero", "@SHARED @BOOTLOADER2 --row 0", 64, nullptr},
        Case{"BadOption", "--no-such-option", 64, nullptr},
        Case{"KnobWithoutSimulate", "--sim-wrong-crc", 64, nullptr},
        Case{"BadIdentity", "@GOOD --simulate=1A2B:3C01", 64, nullptr},
        Case{"TraceNotWritable", "@GOOD @FAST --trace /nonexistent-dir/trace.txt", 73, nullptr},
        // A trace that fails during the run: the update goes on to its end.
        Case{"TraceFull", "@GOOD @FAST --trace /dev/full", 73, "the trace file cannot be written"},
        Case{"TraceFullQuiet", "@GOOD @FAST --trace /dev/full -q", 73,
             "the trace file cannot be written"},
        Case{"TraceFullAfterAFailure", "@GOOD @FAST --trace /dev/full --sim-wrong-crc", 10,
             text::kVerificationFailed}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The output is compared whole, so one additional line, even a blank one, fails the test.
TEST(CliOutput, QuietPrintsOnlyTheOutcome) {
  TempConfig config(ProductsIni({kRowA}));
  const CliRun run = RunCli("--config " + config.Path() + " " + kFast + " --quiet");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string(text::kBurnSuccess) + "\n");
}

// Checks both the final counts and their place: the last progress line comes directly before the
// outcome.
TEST(CliOutput, ProgressEndsAtHundredPercentBeforeTheOutcome) {
  // With the tablet's own timing the progress timer reads the programming several times.
  TempConfig config(ProductsIni({kRowA}));
  // kFast can't be used here, as it holds --no-progress and --zero-delay.
  const CliRun run = RunCli("--config " + config.Path() + " --simulate --sim-in-bootloader");
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = Lines(run.out);
  // Stops the test before lines[size - 2] could be taken from a list that is too short.
  ASSERT_GE(lines.size(), 3u) << run.out;
  // Searched for anywhere, because READ_CRC lines follow it; the two checks below fix the last two
  // places.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "progress PROGRAM_FLASH 100% (2788/2788)"),
            lines.end())
      << run.out;
  EXPECT_EQ(lines[lines.size() - 2], "progress READ_CRC 100% (3/3)") << run.out;
  EXPECT_EQ(lines.back(), text::kBurnSuccess) << run.out;
}

// Runs once as text and once as JSON, with the same expectations about the stages and their order.
TEST(CliOutput, EveryAnsweredStageEndsAtHundredPercentHoweverQuicklyItWent) {
  // Without the tablet's own timing the programming is over before the progress timer reads it.
  TempConfig config(ProductsIni({kRowA}));
  // The second value starts with a space because it is appended directly to the other options.
  for (const char* json : {"", " --json"}) {
    SCOPED_TRACE(*json == '\0' ? "text" : "json");
    const CliRun run =
        RunCli("--config " + config.Path() + " --simulate --zero-delay --no-history" + json);
    EXPECT_EQ(run.status, 0);
    // Position of the stage found last. Each search starts there, so a stage printed before its
    // predecessor isn't found and the order is checked along with the presence.
    size_t at = 0;
    for (const char* stage : {"ERASE_FLASH", "PROGRAM_FLASH", "READ_CRC"}) {
      // Both forms are cut off after the percentage. The counts differ from stage to stage, and
      // only those of PROGRAM_FLASH are checked, after the loop.
      const std::string line = *json == '\0'
                                   ? std::string("progress ") + stage + " 100% ("
                                   : std::string("\"stage\":\"") + stage + "\",\"percent\":100";
      const size_t found = run.out.find(line, at);
      ASSERT_NE(found, std::string::npos) << stage << "\n" << run.out;
      at = found;
    }
    // 100 percent alone could stand beside wrong counts, so the 2788 of 2788 is looked for
    // separately.
    EXPECT_NE(run.out.find(*json == '\0' ? "PROGRAM_FLASH 100% (2788/2788)"
                                         : "\"done\":2788,\"total\":2788"),
              std::string::npos)
        << run.out;
  }
}

// One run serves two checks: the complete sequence of status texts on the output, and the kinds of
// event in the trace.
TEST(CliOutput, PrintsEveryStatusTextAndTracesTheReports) {
  TempConfig config(ProductsIni({kRowA}));
  const std::string trace = config.Path() + ".trace";
  const CliRun run = RunCli("--config " + config.Path() + " " + kFast + " --trace " + trace);
  EXPECT_EQ(run.status, 0);
  // Equality with the joined texts fixes their order and shows that none is repeated or left out.
  EXPECT_EQ(run.out, std::string(text::kFindDevice) + "\n" + text::kBootloaderMode + "\n" +
                         text::kBurning + "\n" + text::kDeviceOk + "\n" + text::kBurnSuccess +
                         "\n");
  std::ifstream in(trace);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_NE(content.str().find(" OPEN "), std::string::npos);
  // The device number may differ, so any digits are accepted after the d; the line end in the
  // pattern keeps 200 from matching the start of a longer number.
  EXPECT_TRUE(std::regex_search(content.str(), std::regex(" STRING d[0-9]+ 200\n")));
  EXPECT_NE(content.str().find(" OUT "), std::string::npos);
  // The trace lies beside the configuration under a name this test chose, so the test removes it
  // itself.
  std::remove(trace.c_str());
}

// The delay is divided by the time scale: 15 / 5 gives the 3 ms.
TEST(CliOutput, ProgressLinesWhenNotATerminal) {
  TempConfig config(ProductsIni({kRowA}));
  // Replies 3 ms late keep the programming long enough for the 300 ms progress timer to tick,
  // however little the host itself adds.
  const CliRun run =
      RunCli("--config " + config.Path() + " --simulate --time-scale 5 --sim-reply-delay 15");
  EXPECT_EQ(run.status, 0);
  // How many ticks fall into the run depends on the host, so a single progress line of any
  // percentage is enough.
  EXPECT_NE(run.out.find("progress "), std::string::npos) << run.out;
  EXPECT_EQ(LastLine(run.out), text::kBurnSuccess);
}
}  // namespace
