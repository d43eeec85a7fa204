// What the console program says on standard error beside the status texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialog/StatusTexts.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "tests/app/CliProcess.h"
#include "tests/app/TestSupport.h"

namespace {
// Checks the notes the command-line updater writes to standard error, by running it as a child
// process on a simulated tablet and searching the captured text. Most situations are rows of a
// table: placeholders in the arguments and expected texts are expanded with the temporary config's
// path, then the exit status and each expected fragment are checked. Separate tests cover what a
// table of fragments cannot express, such as text that must be absent, a first line, or an image
// file made on the spot. Each run is drained, waited for and only then has its standard error
// examined, as the notes are complete only after the exit.
const char kRowA[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";
// Quick: the tablet starts in its bootloader, so no restart has to fit the connection loop's
// (sped-up) pauses on a busy machine.
const char kFast[] = "--simulate --zero-delay --time-scale 50 --no-progress --sim-in-bootloader";
// From normal mode, with pauses long enough for the restart.
const char kFromNormalMode[] = "--simulate --zero-delay --time-scale 5 --no-progress";

// One run and what it must say. The fragments are looked for independently, so neither their order
// nor other text between them matters; a fragment that ends in a line feed also fixes that nothing
// follows it on its line.
struct Case {
  const char* name;
  std::string args;  // @CONFIG: the good config.ini's path; @FAST: a quick simulation
  int status;
  std::vector<std::string> saidOnStderr;  // @CONFIG as above
};
void PrintTo(const Case& value, std::ostream* out) {
  *out << value.name;
}

// Replaces each placeholder wherever it occurs, in arguments and in expected texts alike, since
// many notes quote the config's path. @NORMAL stands for the slower run from normal mode. The
// search restarts at the front after each replacement, so no value may contain its own
// placeholder, or the loop would not end.
std::string Expand(std::string text, const std::string& config) {
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"@CONFIG", config},
        std::pair<std::string, std::string>{"@FAST", kFast},
        std::pair<std::string, std::string>{"@NORMAL", kFromNormalMode}}) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key))
      text.replace(at, key.size(), value);
  }
  return text;
}

class CliNotesTest : public ::testing::TestWithParam<Case> {};

TEST_P(CliNotesTest, SaysWhatAConsoleUserNeeds) {
  const Case& c = GetParam();
  // The config has a single row, so the bootloader identity belongs to one model and the cases
  // that start in the bootloader need no --row.
  TempConfig config(ProductsIni({kRowA}));
  CliProcess cli(Words(Expand(c.args, config.Path())), config.Path() + ".err");
  const std::string out = cli.ReadRest();
  const int status = cli.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  // Standard output is attached to the failure message because it holds the status texts, which
  // tell how far the run came.
  EXPECT_EQ(WEXITSTATUS(status), c.status) << out;
  const std::string err = cli.Err();
  for (const std::string& expected : c.saidOnStderr) {
    // The expanded fragment is printed, so a failure shows the real path that was searched for and
    // not the placeholder.
    EXPECT_NE(err.find(Expand(expected, config.Path())), std::string::npos)
        << "missing: " << Expand(expected, config.Path()) << "\n"
        << err;
  }
}

// Some rows mark a boundary together. With 2 lost RUN_APPLICATION the third gets through, and the
// run ends with 0 and "sent 3 times"; with 3 lost the bootloader stays and the status is 17. A
// wrong answer to READ_BOOT_INFO lets the update go on, while no answer ends it with 6. The 30 s
// of --arrival-wait is quoted unscaled although that run uses --time-scale 50. The case names
// become part of the test names, so gtest needs them unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Notes, CliNotesTest,
    ::testing::Values(
        // The routine notes in short: what an operator follows.
        Case{"TabletAndImageInShort",
             "--config @CONFIG @NORMAL",
             0,
             {"tablet found: 1A2B:3C01 interface 2, release 1.00, row 1, location sim-0, serial "
              "VARN0000; asking it to restart into its bootloader\n",
              "bootloader found: 1A2B:3CFF (any interface), row 1, location sim-0\n",
              "image 0: 2788 lines (2784 data records), CRC-16 0x"}},
        // With every detail (--verbose, as the JSON events carry them).
        Case{"TabletAndImage",
             "--config @CONFIG @NORMAL --verbose",
             0,
             {"tablet found: 1A2B:3C01 interface 2, release 1.00, product row 1 of @CONFIG, at ",
              // The normal-mode interface may have gone (restarted) when its line is written;
              // the bootloader's is there.
              "bootloader found: 1A2B:3CFF (any interface), product row 1 of @CONFIG",
              ", location sim-0\n", "image 0: 2788 lines (2784 data records), ", ", CRC-16 0x"}},
        Case{"RetransmissionsAndTheStateAfterAGiveUp",
             "--config @CONFIG @FAST --sim-silent-at-command 3",
             8,
             {"no reply to PROGRAM_FLASH, sending again (2 of 3)",
              "no reply to PROGRAM_FLASH, sending again (3 of 3)",
              "the tablet is erased and partly programmed and waits in its bootloader; run "
              "VarnBootLoaderCli again to finish the update"}},
        Case{"WrongChecksum",
             "--config @CONFIG @FAST --sim-wrong-crc",
             10,
             {"checksum the tablet computed differs", "Run VarnBootLoaderCli again"}},
        Case{"Unplugged",
             "--config @CONFIG @FAST --sim-unplug-at-record 200",
             11,
             {"the tablet went away during the update",
              "Plug it in again and run VarnBootLoaderCli again"}},
        Case{"NoTabletNamesTheIdsSearchedFor",
             "--config @CONFIG --simulate=1A2B:3C05:2,1A2B:3DFF --zero-delay --time-scale 50",
             4,
             {"no configured tablet found; searched for 1A2B:3C01 interface 2 or its bootloader "
              "1A2B:3CFF (any interface) (from @CONFIG)"}},
        Case{"NothingAtTheLocationNamesIt",
             "--config @CONFIG @FAST --location sim-9",
             4,
             {"no configured tablet found; searched for 1A2B:3C01 interface 2 or its bootloader "
              "1A2B:3CFF (any interface) at location sim-9 (from @CONFIG)"}},
        Case{"AskedToRestartButNoBootloaderCame",
             "--config @CONFIG --simulate=1A2B:3C01:2,1A2B:3DFF --zero-delay --time-scale 50",
             4,
             {"was asked to restart into its bootloader, but no bootloader 1A2B:3CFF (any "
              "interface) appeared within 30 s (--arrival-wait) at location sim-0 (from @CONFIG)"}},
        Case{"NonsupportGoesOnAsTheWindowDoes",
             "--config @CONFIG @FAST --sim-nonsupport",
             0,
             {"the bootloader's answer to READ_BOOT_INFO was not the expected one",
              "the update goes on, as the window's does. With --strict it would stop here, "
              "before the erase"}},
        Case{"NoAnswerIsNoBootloader",
             "--config @CONFIG @FAST --sim-silent-boot-info",
             6,
             {"never answered READ_BOOT_INFO, so it was not taken for a bootloader"}},
        Case{"BackInNormalModeWithItsReleases",
             "--config @CONFIG @NORMAL",
             0,
             {"the tablet is back in normal mode at location sim-0, release 1.01 (before the "
              "update: 1.00)\n"}},
        Case{"ALostRunApplicationIsSentAgain",
             "--config @CONFIG @NORMAL --sim-lost-run-application 2",
             0,
             {"back in normal mode at location sim-0, release 1.01 (before the update: 1.00); "
              "RUN_APPLICATION was sent 3 times"}},
        Case{"StaysInItsBootloader",
             "--config @CONFIG @FAST --sim-lost-run-application 3",
             17,
             {"the bootloader 1A2B:3CFF is still on the bus at location sim-0 after 3 "
              "RUN_APPLICATION; the flash was verified"}},
        Case{"NeverComesBack",
             "--config @CONFIG @FAST --sim-no-return",
             17,
             {"after 1 RUN_APPLICATION the bootloader 1A2B:3CFF left the bus, but no tablet "
              "1A2B:3C01 came back in normal mode at location sim-0"}},
        Case{"AllSaysItIsSimulated",
             "--config @CONFIG @FAST --all",
             0,
             {"VarnBootLoaderCli: simulated run: "}},
        Case{"ConfigMissingNamesThePath",
             "--config @CONFIG.absent @FAST",
             2,
             {"config.ini missing: no file at @CONFIG.absent"}},
        Case{"QuietSendsTheFailureToStderrToo",
             "--config @CONFIG @FAST --quiet --sim-wrong-crc",
             10,
             {std::string("VarnBootLoaderCli: ") + text::kVerificationFailed + "\n"}},
        // Readable lines in place of the debugger's texts (which name C++ functions).
        Case{"VerboseSaysWhatHappens",
             "--config @CONFIG @FAST -v",
             0,
             {"VarnBootLoaderCli: debug: READ_CRC answered: the tablet's checksum is compared "
              "with the image's\n",
              "VarnBootLoaderCli: debug: computing the checksum of the image's flash range\n"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The verbose counterpart to the table's VerboseSaysWhatHappens: "::" would give away a qualified
// function name and "unsigned int*" a parameter list, so neither may appear in the debug lines.
TEST(CliNotes, VerboseNamesNoCppFunction) {
  TempConfig config(ProductsIni({kRowA}));
  CliProcess cli(Words(std::string("--config ") + config.Path() + " " + kFast + " -v"),
                 config.Path() + ".err");
  // The output itself is of no interest, but it is still read to the end so that the child cannot
  // block while writing it.
  cli.ReadRest();
  cli.Wait();
  const std::string err = cli.Err();
  EXPECT_EQ(err.find("::"), std::string::npos) << err;
  EXPECT_EQ(err.find("unsigned int*"), std::string::npos) << err;
}

TEST(CliNotes, ASimulatedRunSaysSoInItsFirstLine) {
  TempConfig config(ProductsIni({kRowA}));
  CliProcess cli(Words(std::string("--config ") + config.Path() + " " + kFast),
                 config.Path() + ".err");
  cli.ReadRest();
  cli.Wait();
  const std::string err = cli.Err();
  // rfind with position 0 matches only at the very start, so a note printed earlier would fail the
  // test. The table's AllSaysItIsSimulated asks only that the text occurs somewhere.
  EXPECT_EQ(err.rfind("VarnBootLoaderCli: simulated run: ", 0), 0u) << err;
}

TEST(CliNotes, AnImageFileIsDescribedInsteadOfTheLibrarys) {
  TempConfig config(ProductsIni({kRowA}));
  HexLineList lines;
  // Fetches image 0, the one the notes name for a tablet of this row, so the file holds content
  // known to be accepted. It must be an ASSERT: without the lines there is nothing to write or
  // count.
  ASSERT_EQ(Vbl_GetAsciiData(0, &lines), 1);
  const std::string image = config.Path() + ".hex";
  {
    // The enclosing block ends the stream's life, which flushes and closes the file before the
    // child opens it.
    std::ofstream file(image, std::ios::binary);
    // A line end is added only where the line has none, which avoids blank lines in the file. The
    // empty check comes first because back() on an empty string is undefined.
    for (const std::string& line : lines)  // the library's lines keep their line ends
      file << line << (!line.empty() && line.back() == '\n' ? "" : "\r\n");
  }
  CliProcess cli(
      Words(std::string("--config ") + config.Path() + " " + kFast + " --image " + image),
      config.Path() + ".err");
  cli.ReadRest();
  const int status = cli.Wait();
  // EXPECT rather than ASSERT from here on, so that a failure does not return early and the image
  // file is still removed below.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string err = cli.Err();
  // The count is taken from the list and not written out; the table expects 2788 lines for the
  // same image when it comes from the library.
  EXPECT_NE(err.find("image file: " + std::to_string(lines.size()) + " lines ("), std::string::npos)
      << err;
  std::remove(image.c_str());
}

// A tablet found in its bootloader whose identity another row shares names no model: nothing
// is sent to it, and the notes name the rows and the way out, with --quiet too. --row names
// the row; the notes say so.
TEST(CliNotes, RowsSharingTheBootloaderIdentityAreNamed) {
  // Both rows end in the bootloader identity 1A2B:3CFF and differ only in the normal-mode id, 3C01
  // or 3C02.
  TempConfig config(ProductsIni({kRowA, "0x1A2B,0x3C02,2,0x1A2B,0x3CFF,-1"}));
  // Simulates a tablet of the second row that is already in its bootloader, so its normal-mode id
  // is never seen and the config alone cannot settle the row.
  const char kSecondModel[] =
      "--simulate=1A2B:3C02:2,1A2B:3CFF --zero-delay --time-scale 50 --no-progress "
      "--sim-in-bootloader";
  // The arguments come on top of the common command line; an empty string is the plain run.
  struct Run {
    std::string args;
    int status;
    std::vector<std::string> said;
  };
  // The first two runs must refuse with 18, and --quiet may shorten the notes but not drop the
  // names of the rows. The third settles the row with --row 2 and must succeed, warn that row 1
  // looks the same, and use image 2, not the image 0 of row 1.
  const Run runs[] = {
      {"",
       18,
       {"tablet found in its bootloader at ",
        ", location sim-0: its bootloader identity "
        "1A2B:3CFF (any interface) is that of rows 1 and 2 of " +
            config.Path() +
            ", whose models the bootloader cannot tell apart, so nothing was sent to it",
        "Run VarnBootLoaderCli again with --row N"}},
      {"--quiet", 18, {"is that of rows 1 and 2 of " + config.Path()}},
      {"--row 2",
       0,
       {"tablet found in its bootloader: 1A2B:3CFF (any interface), row 2, location sim-0",
        "the model cannot be told from the bootloader: row 1 of " + config.Path() +
            " shows the same bootloader identity as row 2; the tablet is taken as row 2 (named "
            "by --row) and its image is programmed",
        "image 2: "}},
  };
  for (const Run& run : runs) {
    // All runs share one test body, so the trace adds the arguments to any failure and shows which
    // run it came from.
    SCOPED_TRACE(run.args);
    CliProcess cli(Words("--config " + config.Path() + " " + kSecondModel + " " + run.args),
                   config.Path() + ".err");
    cli.ReadRest();
    const int status = cli.Wait();
    // Prints the raw wait status, not the exit code: on Linux an exit with 18 shows as 18 * 256 =
    // 4608.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == run.status) << status;
    // Read within the loop body because the next run writes to the same path.
    const std::string err = cli.Err();
    for (const std::string& said : run.said)
      EXPECT_NE(err.find(said), std::string::npos) << "missing: " << said << "\n" << err;
  }
}

TEST(CliNotes, StatusTextsOnStandardOutputStayAsTheyAre) {
  TempConfig config(ProductsIni({kRowA}));
  CliProcess cli(Words(std::string("--config ") + config.Path() + " " + kFast + " --quiet"),
                 config.Path() + ".err");
  // An exact comparison: with --quiet a successful run prints its final status text and nothing
  // else on standard output, so any note that strayed there would fail the test.
  EXPECT_EQ(cli.ReadRest(), std::string(text::kBurnSuccess) + "\n");
  cli.Wait();
}
}  // namespace
