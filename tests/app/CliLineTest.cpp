// The console program's production-line options, run as a separate process on simulated
// tablets: image files checked before anything is sent, JSON events read back, prefixed lines.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialog/StatusTexts.h"
#include "link/Frame.h"
#include "link/hid/TraceDecoder.h"
#include "tests/app/CliProcess.h"
#include "tests/app/CliRun.h"
#include "tests/app/FlatJson.h"
#include "tests/app/TestSupport.h"

namespace {
// Runs the command-line updater as a child process on simulated tablets and checks its exit
// status, its standard output and the trace of what it sent. A shared fixture holds a temporary
// config and builds the command line; image and trace files are written beside that config. Tests
// concerned with frames pass a trace path and, once the run is over, parse the file back into
// events and frames. JSON tests parse standard output line by line. A test that drives the process
// itself reads the output to its end, waits for the exit, and then looks at standard error.
const char kRows[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";
// Has its own normal-mode identity (3C02, not 3C01) but shares the bootloader's 1A2B:3CFF with the
// first row, so the two models can be told apart in normal mode but not in the bootloader.
const char kRows2[] = "0x1A2B,0x3C02,2,0x1A2B,0x3CFF,-1";
// The tablets must start in normal mode here: with two rows sharing a bootloader identity, a
// tablet found in its bootloader is refused with status 18 unless --row names its row. Tests that
// wait for progress lines or need the unscaled 15 s give-up cannot use this string.
const char kFast[] = "--simulate --zero-delay --time-scale 50 --no-progress";

class CliLineTest : public ::testing::Test {
 protected:
  // Gives the start of a command line, not a path: the config option followed by the fast
  // simulation. Callers append further options with a leading space.
  std::string Config() const { return "--config " + m_config.Path() + " " + kFast; }
  // The unnamed stream is destroyed at the end of its statement, so the content is flushed and
  // closed before the path is handed to a child process. Binary mode keeps CR LF and bare LF
  // exactly as the test wrote them. A second call with the same name overwrites the first file.
  std::string WriteFile(const std::string& name, const std::string& content) {
    const std::string path = m_config.Path() + "." + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value; after a
  // parse failure the caller still gets the events collected so far, and the message gives the
  // number left in bad.
  std::vector<TraceEvent> ReadTrace(const std::string& path) {
    std::ifstream in(path);
    std::vector<TraceEvent> events;
    size_t bad = 0;
    EXPECT_TRUE(ParseTrace(in, &events, &bad)) << "line " << bad;
    return events;
  }
  // gtest builds a new fixture object for each test, so every test gets its own config, and the
  // file names derived from its path follow it.
  TempConfig m_config{ProductsIni({kRows, kRows2})};
};

struct BadImage {
  const char* name;
  std::string content;
  const char* message;  // what the error names: line and reason
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of BadImage.
// Failures then show the case's name instead of a dump of the struct's bytes.
void PrintTo(const BadImage& value, std::ostream* out) {
  *out << value.name;
}

// CliLineTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class CliBadImageTest : public CliLineTest, public ::testing::WithParamInterface<BadImage> {};

TEST_P(CliBadImageTest, IsRefusedBeforeAnythingIsSent) {
  const BadImage& c = GetParam();
  const std::string image = WriteFile("hex", c.content);
  // Created empty beforehand, so that there is a file to read back even if the run is refused
  // before it writes any trace.
  const std::string trace = WriteFile("trace", "");
  const CliRun run = RunCli(Config() + " --json --image " + image + " --trace " + trace);
  EXPECT_EQ(run.status, 5) << run.out;
  FlatJson error;
  // The error must be the very first line of output. With no output at all, at(0) throws and gtest
  // reports a failure, where an index would be undefined.
  ASSERT_TRUE(ParseFlatJson(Lines(run.out).at(0), &error)) << run.out;
  EXPECT_EQ(error.strings["event"], "error");
  EXPECT_NE(error.strings["text"].find(c.message), std::string::npos) << error.strings["text"];
  // Not a report went out: no erase frame, not even the bootloader request.
  for (const TraceEvent& e : ReadTrace(trace)) {
    EXPECT_NE(e.kind, TraceEventKind::kOut);
    EXPECT_NE(e.kind, TraceEventKind::kString);
  }
}

// Each complete record other than the one under test has a valid checksum, so a case reaches the
// check it is named for. For 0400000001020304 the bytes add up to 0E and the checksum is 100 - 0E
// = F2 (hex), which makes F3 wrong. In OutsideTheFlash the type 04 record sets the upper address
// to 1E00, so offset 0000 becomes 1E000000. Lines are counted from 1, and a missing end record is
// reported at the last line.
INSTANTIATE_TEST_SUITE_P(
    Checks, CliBadImageTest,
    ::testing::Values(
        BadImage{"Checksum", ":020000041D00DD\r\n:0400000001020304F3\r\n:00000001FF\r\n",
                 "line 2: checksum F3, expected F2"},
        BadImage{"RecordType", ":020000041D00DD\n:0400000001020304F2\n:0100000600F9\n:00000001FF\n",
                 "line 3: record type 06"},
        BadImage{"StartAddressBeforeData",
                 ":020000041D00DD\n:0400000501020304ED\n:0400000001020304F2\n:00000001FF\n",
                 "line 2: start-address record (type 05) before the data record on line 3"},
        BadImage{"OutsideTheFlash", ":020000041E00DC\n:0400000001020304F2\n:00000001FF\n",
                 "line 2: data at 1E000000 (placed at 9E000000) outside the program flash"},
        BadImage{"NoEndOfFile", ":020000041D00DD\n:0400000001020304F2\n",
                 "line 2: no end-of-file record"},
        BadImage{"OnlyAColon", ":020000041D00DD\n:\n:00000001FF\n", "line 2: too short"},
        BadImage{"ColonAndOneCharacter", ":020000041D00DD\n:0\n:00000001FF\n",
                 "line 2: too short"}));

TEST_F(CliLineTest, AMissingImageFileIsRefusedToo) {
  // An unreadable image shares status 5 with an invalid one.
  const CliRun run = RunCli(Config() + " --image " + m_config.MissingPath());
  EXPECT_EQ(run.status, 5);
}

TEST_F(CliLineTest, AGoodImageFileWithCrLfIsProgrammed) {
  const std::string image =
      WriteFile("hex", ":020000041D00DD\r\n:0400000001020304F2\r\n:00000001FF\r\n");
  const std::string trace = WriteFile("trace", "");
  const CliRun run = RunCli(Config() + " --image " + image + " --trace " + trace);
  EXPECT_EQ(run.status, 0) << run.out;
  // The one data record is what was programmed.
  bool programmed = false;
  for (const auto& frame : ExtractFrames(ReadTrace(trace), TraceEventKind::kOut)) {
    if (frame.at(0) == PROGRAM_FLASH) {
      // The frame is the command byte followed by the records in binary, without colons or line
      // ends: 7 bytes for the address record, 9 for the data and 5 for the end record, 22 with the
      // command.
      const std::vector<uint8_t> records = {PROGRAM_FLASH, 0x02, 0x00, 0x00, 0x04, 0x1D, 0x00, 0xDD,
                                            0x04,          0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04,
                                            0xF2,          0x00, 0x00, 0x00, 0x01, 0xFF};
      EXPECT_EQ(frame, records);
      programmed = true;
      // Only the first PROGRAM_FLASH frame is compared; without this flag and the check after the
      // loop, a run that sent none would pass.
      break;
    }
  }
  EXPECT_TRUE(programmed);
}

TEST_F(CliLineTest, AnImageObjcopyWroteIsProgrammedWithoutItsStartAddress) {
  const std::string trace = WriteFile("trace", "");
  const CliRun run =
      RunCli(Config() + " --image " + VBL_OBJCOPY_FIRMWARE_HEX + " --trace " + trace);
  EXPECT_EQ(run.status, 0) << run.out;
  // Every record went out but the start address: the types of all records sent, in order.
  std::string types;
  for (const auto& frame : ExtractFrames(ReadTrace(trace), TraceEventKind::kOut)) {
    if (frame.at(0) != PROGRAM_FLASH)
      continue;
    // A record is its length, two address bytes, the type, the data and a checksum, that is length
    // + 5 bytes, with the type at offset 3. In the 22-byte frame of the test above, at goes 1, 8,
    // 17 and then 22, where the loop ends, and the types read 4, 0, 1. The condition at + 4 < size
    // leaves room for the smallest record, so the type is never read past the end.
    for (size_t at = 1; at + 4 < frame.size(); at += frame[at] + 5u)
      types += std::to_string(frame[at + 3]);
  }
  // One address record, four data records and the end record; a start-address record would show up
  // as a 5.
  EXPECT_EQ(types, "400001");
}

TEST_F(CliLineTest, JsonEventsOfAllTabletsReadBack) {
  const CliRun run =
      RunCli(Config() + " --json --all --sim-count 2 --sim-faulty 1 --sim-wrong-crc");
  // One tablet succeeds and the other fails with 10, and the run as a whole reports 15 instead of
  // either tablet's own status.
  EXPECT_EQ(run.status, 15) << run.out;
  std::vector<FlatJson> events;
  for (const std::string& line : Lines(run.out)) {
    FlatJson object;
    ASSERT_TRUE(ParseFlatJson(line, &object)) << line;
    events.push_back(object);
  }
  ASSERT_GE(events.size(), 4u);
  int outcomes = 0;
  std::vector<std::string> summaries;
  for (FlatJson& e : events) {
    const std::string kind = e.strings["event"];
    // Events about a single tablet must say which one, since the output of both is mixed in one
    // stream. Other kinds, such as the closing finished event, are not held to this.
    if (kind == "status" || kind == "progress" || kind == "outcome" || kind == "summary") {
      EXPECT_TRUE(e.strings["location"] == "sim-0" || e.strings["location"] == "sim-1") << kind;
    }
    if (kind == "outcome")
      ++outcomes;
    if (kind == "summary") {
      // Flattened to "location status text", so that one comparison covers the values and also the
      // order, sim-0 before sim-1.
      summaries.push_back(e.strings["location"] + " " + std::to_string(e.numbers["status"]) + " " +
                          e.strings["text"]);
    }
  }
  EXPECT_EQ(outcomes, 2);
  EXPECT_EQ(summaries,
            (std::vector<std::string>{"sim-0 0 Burn success.", "sim-1 10 Verification failed"}));
  FlatJson& last = events.back();
  EXPECT_EQ(last.strings["event"], "finished");
  EXPECT_EQ(last.numbers["status"], 15);
  EXPECT_EQ(last.numbers["tablets"], 2);
  EXPECT_EQ(last.numbers["failed"], 1);
}

// Each JSON run ends in an outcome event with its status and name; the notes and errors of the
// text run are events too, errors with their English text and file, and on standard error.
struct JsonEnding {
  const char* name;
  std::string args;  // besides --json; @CONFIG: the config.ini's path; @FAST: a quick simulation
  int status;
  // Expected as the name in the closing outcome event and in any error event that carries a
  // status.
  const char* outcomeName;
  const char* eventText;  // a note or error event that holds this text
  const char* onStderr;   // null: nothing checked
};
void PrintTo(const JsonEnding& value, std::ostream* out) {
  *out << value.name;
}

class CliJsonEndingTest : public CliLineTest, public ::testing::WithParamInterface<JsonEnding> {};

TEST_P(CliJsonEndingTest, EndsInItsOutcomeAndTellsEveryNote) {
  const JsonEnding& c = GetParam();
  std::string args = c.args;
  // The search starts again from the front after each replacement, so the inserted text must not
  // contain the placeholder or the loop would not end. The 7 and the 5 below are the lengths of
  // "@CONFIG" and "@FAST". "@CONFIG.absent" becomes the config's path with .absent added, a file
  // that does not exist.
  for (size_t at = args.find("@CONFIG"); at != std::string::npos; at = args.find("@CONFIG"))
    args.replace(at, 7, m_config.Path());
  for (size_t at = args.find("@FAST"); at != std::string::npos; at = args.find("@FAST"))
    args.replace(at, 5, kFast);
  CliProcess cli(Words("--json " + args), m_config.Path() + ".err");
  // Read to the end before waiting: a child whose output nobody takes can block on a full pipe and
  // never exit.
  const std::vector<std::string> lines = Lines(cli.ReadRest());
  const int status = cli.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), c.status);
  ASSERT_FALSE(lines.empty());
  bool found = false;
  for (const std::string& line : lines) {
    FlatJson object;
    ASSERT_TRUE(ParseFlatJson(line, &object)) << line;
    const std::string kind = object.strings["event"];
    // The two fields are joined so that the phrase is found whichever of them holds it.
    if ((kind == "note" || kind == "error") &&
        (object.strings["text"] + object.strings["english"]).find(c.eventText) !=
            std::string::npos) {
      found = true;
    }
    // An error event without a status is accepted; one that has a status must agree with the
    // outcome that ends the run.
    if (kind == "error" && object.numbers.count("status") != 0) {
      EXPECT_EQ(object.numbers["status"], c.status) << line;
      EXPECT_EQ(object.strings["name"], c.outcomeName) << line;
    }
  }
  EXPECT_TRUE(found) << c.eventText;
  FlatJson last;
  ASSERT_TRUE(ParseFlatJson(lines.back(), &last));
  // Nothing may follow the outcome. ConfigMissingAll shows that this holds with --all too when the
  // run fails before it reaches any tablet; a run that handled tablets ends in a finished event
  // instead.
  EXPECT_EQ(last.strings["event"], "outcome");
  EXPECT_EQ(last.numbers["status"], c.status);
  EXPECT_EQ(last.strings["name"], c.outcomeName);
  if (c.onStderr != nullptr) {
    std::string expected = c.onStderr;
    for (size_t at = expected.find("@CONFIG"); at != std::string::npos;
         at = expected.find("@CONFIG"))
      expected.replace(at, 7, m_config.Path());
    EXPECT_NE(cli.Err().find(expected), std::string::npos) << cli.Err();
  }
}

// TimeLimit spells out its options instead of using @FAST: without --time-scale 50 the give-up on
// PROGRAM_FLASH is 15 s away, so the limit of 1 s comes first and the status is 19, not the 8 of
// ProgramFlashGivenUp. TraceFull relies on Linux's /dev/full, where every write fails for lack of
// space.
INSTANTIATE_TEST_SUITE_P(
    Endings, CliJsonEndingTest,
    ::testing::Values(
        JsonEnding{"ConfigMissing", "@FAST --config @CONFIG.absent", 2, "config-missing",
                   "config.ini missing: no file at ",
                   "VarnBootLoaderCli: config.ini missing: no file at @CONFIG.absent"},
        JsonEnding{"ConfigMissingAll", "@FAST --all --config @CONFIG.absent", 2, "config-missing",
                   "config.ini missing: no file at ", "config.ini missing: no file at "},
        JsonEnding{"VerificationFailed", "@FAST --config @CONFIG --sim-wrong-crc", 10,
                   "verification-failed", "its new firmware was started but may be damaged",
                   nullptr},
        JsonEnding{"ProgramFlashGivenUp", "@FAST --config @CONFIG --sim-silent-at-command 3", 8,
                   "program-flash-given-up", "run VarnBootLoaderCli again to finish the update",
                   nullptr},
        JsonEnding{"TimeLimit",
                   "--simulate --zero-delay --no-progress --config @CONFIG "
                   "--sim-silent-at-command 3 --timeout 1",
                   19, "time-limit", "erased and partly programmed",
                   "erased and partly programmed"},
        JsonEnding{"TraceFull", "@FAST --config @CONFIG --trace /dev/full", 73, "cannot-create",
                   "/dev/full: the trace could not be written",
                   "/dev/full: the trace could not be written"}),
    [](const ::testing::TestParamInfo<JsonEnding>& info) { return info.param.name; });

TEST_F(CliLineTest, TextOfAllTabletsIsPrefixedAndEndsInSummaries) {
  const CliRun run = RunCli(Config() + " --all --sim-count 2");
  EXPECT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "summary sim-0: 0 Burn success.");
  EXPECT_EQ(lines[lines.size() - 2], "summary sim-1: 0 Burn success.");
  EXPECT_EQ(lines.back(), "all 2 tablets: Burn success.");
  // The last three lines are the summaries and the total. Writing i + 3 < size keeps the unsigned
  // arithmetic from wrapping; with 5 lines, i takes 0 and 1.
  for (size_t i = 0; i + 3 < lines.size(); ++i)
    EXPECT_TRUE(lines[i].rfind("sim-0: ", 0) == 0 || lines[i].rfind("sim-1: ", 0) == 0) << lines[i];
}

TEST_F(CliLineTest, ListPrintsOneLinePerTablet) {
  const CliRun run = RunCli(Config() + " --list --sim-count 2");
  EXPECT_EQ(run.status, 0);
  // Compared whole, so spacing, lower-case ids and order are all fixed. The second simulated
  // tablet takes the identity of the second config row and the next serial number.
  EXPECT_EQ(run.out,
            "sim-0 normal 1a2b:3c01 interface 2 row 1 release 1.00 serial VARN0000: would update "
            "1.00 -> 1.01\n"
            "sim-1 normal 1a2b:3c02 interface 2 row 2 release 1.00 serial VARN0001: would update "
            "1.00 -> 1.01\n");
}
TEST_F(CliLineTest, AnInterruptWhileProgrammingStopsEveryTabletCleanly) {
  // PROGRAM_FLASH is never answered: both tablets are surely programming (their give-up is
  // 15 s away) once a progress line of the records has been read.
  CliProcess cli({"--config", m_config.Path(), "--simulate", "--sim-count", "2", "--all",
                  "--sim-silent-at-command", "3"},
                 m_config.Path() + ".err");
  std::string line;
  int programming = 0;
  while (programming < 2) {
    ASSERT_TRUE(cli.ReadUntil("sim-", &line));
    // Lines with "/3)" count the erase's transmissions, so they do not show that programming has
    // begun.
    if (line.find(": progress ") != std::string::npos && line.find("/3)") == std::string::npos)
      ++programming;
  }
  cli.Signal(SIGINT);
  const std::vector<std::string> rest = Lines(cli.ReadRest());
  const int status = cli.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 14);
  // Guards the two indexes below, which would wrap around on a shorter output. When every tablet
  // was interrupted the run keeps 14 and does not turn it into the 15 of a mixed result.
  ASSERT_GE(rest.size(), 3u);
  EXPECT_EQ(rest[rest.size() - 3], "summary sim-0: 14 interrupted");
  EXPECT_EQ(rest[rest.size() - 2], "summary sim-1: 14 interrupted");
  EXPECT_NE(cli.Err().find("run VarnBootLoaderCli again"), std::string::npos) << cli.Err();
}
}  // namespace
