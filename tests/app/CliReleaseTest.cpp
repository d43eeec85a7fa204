// Releases compared: the tablet's before the update with the image's, and the one it comes
// back with; run as a separate process on the simulated tablets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "app/dialog/StatusTexts.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "tests/app/CliRun.h"
#include "tests/app/TestSupport.h"

namespace {
// The two rows differ only in their second field. The --list test below depends on their order: it
// expects 1a2b:3c01 to be shown as row 1 and 1a2b:3c02 as row 2.
const char kRowA[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";
const char kRowB[] = "0x1A2B,0x3C02,2,0x1A2B,0x3CFF,-1";
// The bare --simulate here leaves the tablets to the program, so a case that names its own tablets
// with --simulate=... starts from @CFG and repeats the other options itself.
const char kFast[] = "--simulate --zero-delay --time-scale 50 --no-progress";
// The text of the status line the tablet is asked to restart with: shown only when a restart
// request was sent.
const char kRestartAsked[] = "Bootloader Mode,Please Wait...";

// One run and what it must give. `args` still holds the placeholders that Expand fills in, and
// `lastLine` is compared whole with the last non-empty line of standard output, so an empty string
// means that nothing was printed there.
struct Case {
  const char* name;
  std::string args;
  int status;
  std::string lastLine;
  bool touched;  // the tablet was asked to restart
};
// GoogleTest finds this overload by argument lookup and shows the case's name in its messages
// instead of the bytes of the struct.
void PrintTo(const Case& value, std::ostream* out) {
  *out << value.name;
}

// A config.ini of the two models, and image 0 of the library (its release 1.01) as a file.
class CliReleaseTest : public ::testing::TestWithParam<Case> {
 protected:
  // GoogleTest counts the TEST_P cases (Policy/CliReleaseTest) and the TEST_F tests as two suites,
  // so this and the teardown run once for each: everything must be made anew here. The config
  // comes first because the image's path is derived from its path.
  static void SetUpTestSuite() {
    config = new TempConfig(ProductsIni({kRowA, kRowB}));
    imageFile = new std::string(config->Path() + ".image0.hex");
    unsigned char* bytes = nullptr;
    int length = 0;
    ASSERT_GT(Vbl_EncryptHex(0, &bytes, &length), 0);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // child process opens the file.
    std::ofstream(*imageFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes), length);
    std::free(bytes);
  }
  static void TearDownTestSuite() {
    // The file is removed while the string holding its path still exists.
    std::remove(imageFile->c_str());
    delete imageFile;
    delete config;
  }
  // Fills in the placeholders: "@FAST --list" becomes "--config <path> --simulate --zero-delay
  // --time-scale 50 --no-progress --list". The result is read by a shell, so the inserted paths
  // count as single words only while they hold no blanks or shell characters.
  static std::string Expand(std::string args) {
    const auto replace = [&](const std::string& key, const std::string& value) {
      // Each search starts again from the front, so a value must not contain its own key, or the
      // loop would not end.
      for (size_t at = args.find(key); at != std::string::npos; at = args.find(key))
        args.replace(at, key.size(), value);
    };
    replace("@FAST", std::string("--config ") + config->Path() + " " + kFast);
    replace("@FILE", *imageFile);
    replace("@CFG", std::string("--config ") + config->Path());
    return args;
  }
  static TempConfig* config;
  static std::string* imageFile;
};
TempConfig* CliReleaseTest::config = nullptr;
std::string* CliReleaseTest::imageFile = nullptr;

// Blank lines are passed over, and output without text gives an empty string, which the status 64
// cases expect.
std::string LastLine(const std::string& out) {
  std::string last;
  for (const std::string& line : Lines(out)) {
    if (!line.empty())
      last = line;
  }
  return last;
}

TEST_P(CliReleaseTest, ComparesTheReleases) {
  const Case& c = GetParam();
  const CliRun run = RunCli(Expand(c.args));
  EXPECT_EQ(run.status, c.status) << run.out;
  EXPECT_EQ(LastLine(run.out), c.lastLine) << run.out;
  // Checked both ways: a refused or up-to-date tablet must not be asked to restart, and an updated
  // one must be. The exception is a tablet already in its bootloader, which is updated without the
  // request.
  EXPECT_EQ(run.out.find(kRestartAsked) != std::string::npos, c.touched) << run.out;
}

// The complete line for a tablet at 1.02 and an image at 1.01. The --all test puts it behind
// "summary sim-2: 20 ", so a change of wording affects both.
const std::string kRefused =
    "older image refused (tablet 1.02, image 1.01): nothing was sent (--allow-older programs it)";

// Status 0 covers both an update and an up-to-date tablet, so `lastLine` tells them apart. 20 is a
// refusal before anything is sent, 21 a finished update after which the tablet reports another
// release, and 64 unusable options. The lambda's names become part of the test names, so they must
// be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Policy, CliReleaseTest,
    ::testing::Values(
        Case{"Same", "@FAST --sim-release 1.01", 0, "up to date (release 1.01)", false},
        Case{"OlderTablet", "@FAST --sim-release 1.00", 0, text::kBurnSuccess, true},
        Case{"NewerTablet", "@FAST --sim-release 1.02", 20, kRefused, false},
        Case{"NewerTabletModelB",
             "@CFG --simulate=1A2B:3C02:2,1A2B:3CFF --zero-delay --time-scale 50 --no-progress "
             "--sim-release 1.02",
             20, kRefused, false},
        // A file image's release is unknown without --image-release: no comparison.
        Case{"UnknownImageRelease", "@FAST --sim-release 1.01 --image @FILE", 0, text::kBurnSuccess,
             true},
        Case{"FileImageSame", "@FAST --sim-release 1.01 --image @FILE --image-release 1.01", 0,
             "up to date (release 1.01)", false},
        Case{"FileImageOlder", "@FAST --sim-release 1.02 --image @FILE --image-release 1.01", 20,
             kRefused, false},
        // In its bootloader there is no release to compare: it is updated.
        Case{"InBootloader", "@FAST --sim-in-bootloader --row 1 --sim-release 1.01", 0,
             text::kBurnSuccess, false},
        Case{"Reinstall", "@FAST --sim-release 1.01 --reinstall", 0, text::kBurnSuccess, true},
        Case{"AllowOlder", "@FAST --sim-release 1.02 --allow-older", 0, text::kBurnSuccess, true},
        Case{"QuietSame", "@FAST --sim-release 1.01 -q", 0, "up to date (release 1.01)", false},
        // After the update the tablet must report the image's release.
        Case{"BackWithTheOldRelease", "@FAST --sim-stale-release", 21,
             "programmed and verified, but the tablet reports release 1.00, not 1.01", true},
        Case{"FileImageLabelledWrong", "@FAST --image @FILE --image-release 1.02", 21,
             "programmed and verified, but the tablet reports release 1.01, not 1.02", true},
        Case{"NoConfirmChecksNoRelease", "@FAST --sim-stale-release --no-confirm", 0,
             text::kBurnSuccess, true},
        Case{"UnknownReleaseChecksNothing", "@FAST --sim-stale-release --image @FILE", 0,
             text::kBurnSuccess, true},
        // Unusable releases: nothing runs.
        Case{"ImageReleaseMalformed", "@FAST --image @FILE --image-release 1.1", 64, "", false},
        Case{"ImageReleaseNotBcd", "@FAST --image @FILE --image-release 1.0a", 64, "", false},
        Case{"ImageReleaseNoDot", "@FAST --image @FILE --image-release 101", 64, "", false},
        Case{"ImageReleaseZero", "@FAST --image @FILE --image-release 0.00", 64, "", false},
        Case{"ImageReleaseWithoutImage", "@FAST --image-release 1.01", 64, "", false},
        Case{"SimReleaseMalformed", "@FAST --sim-release 1.00,x", 64, "", false},
        Case{"SimSerialWithBlank", "@FAST --sim-serial A,,B", 64, "", false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(CliReleaseTest, AllLeavesTheUpToDateTabletsAlone) {
  // Releases are given to the tablets by position: sim-0 at 1.00 is updated, sim-1 and sim-3 at
  // 1.01 are left alone and sim-2 at 1.02 is refused. That one refusal makes the whole run end
  // with 15, though the other three have 0.
  const CliRun run = RunCli(Expand("@FAST --all --sim-count 4 --sim-release 1.00,1.01,1.02,1.01"));
  EXPECT_EQ(run.status, 15) << run.out;
  const std::vector<std::string> expected = {
      "summary sim-0: 0 Burn success.",
      "summary sim-1: 0 up to date (release 1.01)",
      "summary sim-2: 20 " + kRefused,
      "summary sim-3: 0 up to date (release 1.01)",
  };
  // The line end is part of the search, so a summary with more text after it does not match. The
  // order of the summaries is left open.
  for (const std::string& line : expected)
    EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << run.out;
}

TEST_F(CliReleaseTest, JsonNamesTheOutcomes) {
  const struct {
    const char* args;
    const char* name;
  } cases[] = {
      {"@FAST --json --sim-release 1.01", "\"status\":0,\"name\":\"up-to-date\""},
      {"@FAST --json --sim-release 1.00", "\"status\":0,\"name\":\"burn-success\""},
      {"@FAST --json --sim-release 1.02", "\"status\":20,\"name\":\"tablet-newer\""},
      {"@FAST --json --sim-stale-release", "\"status\":21,\"name\":\"wrong-release\""},
  };
  for (const auto& c : cases) {
    const CliRun run = RunCli(Expand(c.args));
    const std::vector<std::string> lines = Lines(run.out);
    // Stops here on empty output, since lines.back() needs at least one line.
    ASSERT_FALSE(lines.empty()) << c.args;
    EXPECT_NE(lines.back().find("{\"event\":\"outcome\""), std::string::npos) << run.out;
    EXPECT_NE(lines.back().find(c.name), std::string::npos) << run.out;
  }
}

// Without --image-release the comparison is off, and the run says so.
TEST_F(CliReleaseTest, UnknownImageReleaseIsNoted) {
  // RunCli discards standard error, so RunShell is called directly with both streams joined.
  const CliRun run =
      RunShell("", VBL_CLI_PATH, Expand("@FAST --image @FILE --sim-release 1.01"), true);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("is unknown (--image-release X.YY tells it)"), std::string::npos)
      << run.out;
}

TEST_F(CliReleaseTest, ListSaysWhatARunWouldDo) {
  // Three releases for four tablets: the list starts over, so sim-3 has 1.00 again. The models
  // alternate in the same way between the two rows.
  const CliRun run = RunCli(Expand("@FAST --list --sim-count 4 --sim-release 1.00,1.01,1.02"));
  EXPECT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> expected = {
      "sim-0 normal 1a2b:3c01 interface 2 row 1 release 1.00 serial VARN0000: would update 1.00 -> "
      "1.01",
      "sim-1 normal 1a2b:3c02 interface 2 row 2 release 1.01 serial VARN0001: up to date (release "
      "1.01)",
      "sim-2 normal 1a2b:3c01 interface 2 row 1 release 1.02 serial VARN0002: older image refused "
      "(tablet 1.02, "
      "image 1.01)",
      "sim-3 normal 1a2b:3c02 interface 2 row 2 release 1.00 serial VARN0003: would update 1.00 -> "
      "1.01",
  };
  // The whole output is compared, so an extra line or another order fails too. A refused tablet in
  // the list does not change the status from 0.
  EXPECT_EQ(Lines(run.out), expected) << run.out;

  // With --reinstall an equal release is planned as an update, hence "1.01 -> 1.01".
  const CliRun options =
      RunCli(Expand("@FAST --list --sim-release 1.01 --reinstall --sim-count 1"));
  EXPECT_NE(options.out.find("release 1.01 serial VARN0000: would update 1.01 -> 1.01"), std::string::npos)
      << options.out;

  const CliRun bootloader = RunCli(Expand("@FAST --list --json --sim-in-bootloader"));
  EXPECT_NE(bootloader.out.find("\"plan\":\"bootloader\",\"plan_text\":\"in its bootloader\""),
            std::string::npos)
      << bootloader.out;
  // `plan` holds the short name and `plan_text` the wording of the plain list.
  const CliRun json = RunCli(Expand("@FAST --list --json --sim-release 1.01"));
  EXPECT_NE(json.out.find("\"plan\":\"up-to-date\",\"plan_text\":\"up to date (release 1.01)\","
                          "\"image_release\":\"1.01\""),
            std::string::npos)
      << json.out;
}
}  // namespace
