// The record of every update through the console program: one record per tablet in the plain
// run, --all and --watch, written before the outcome is printed; several programs appending to
// one file; a line a killed writer left unfinished; a history file that cannot be opened; the
// query with its filters and CSV; and the image pinned by its SHA-256. Simulated runs keep out of
// the default record and are marked; a held lock, a size limit or a hang-up never hang nor end
// the run.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/dialog/StatusTexts.h"
#include "base/Sha256.h"
#include "link/hid/TraceDecoder.h"
#include "tests/app/CliProcess.h"
#include "tests/app/CliRun.h"
#include "tests/app/TestSupport.h"

namespace {
using Json = nlohmann::json;

// With kRowB this makes a configuration of two products. The order counts: the records name this
// one as row 1 and the other as row 2.
const char kRowA[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";
// Differs from kRowA in the bootloader product too (3DFF, not 3CFF), so a tablet in its bootloader
// still belongs to one row only.
const char kRowB[] = "0x1A2B,0x3C02,2,0x1A2B,0x3DFF,-1";
// Holds --simulate, so records made with it carry "simulated": true. A test that needs slow
// replies or another timing has to spell out its options.
const char kFast[] = "--simulate --zero-delay --time-scale 50 --no-progress";

// A file that can't be opened gives an empty string, not an error. Where that matters, the tests
// check the number of records or the file's existence.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Every line of the history file as a record; a line that does not parse fails the test.
std::vector<Json> Records(const std::string& path) {
  // Filled in file order, which is the order in which the records were appended; some tests rely
  // on it to tell an earlier run's record from later ones.
  std::vector<Json> records;
  for (const std::string& line : Lines(ReadFile(path))) {
    // With exceptions turned off, a damaged line gives a discarded value, which is not an object.
    // The helper can then report the line and go on to the next.
    Json record = Json::parse(line, nullptr, false);
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_TRUE(record.is_object()) << "not a record: " << line;
    if (record.is_object())
      records.push_back(record);
  }
  return records;
}

// Another program's lock on a file (as `flock FILE sleep 600` holds it) while the object lives.
class HeldLock {
 public:
  // O_CREAT lets the lock be taken before any record exists. O_CLOEXEC keeps the descriptor out of
  // the programs started later: a flock belongs to the open file, so an inherited copy would hold
  // the lock beyond this object's life.
  explicit HeldLock(const std::string& path)
      : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    EXPECT_GE(m_fd, 0) << path;
    EXPECT_EQ(::flock(m_fd, LOCK_EX), 0) << path;
  }
  // Closing the only descriptor releases the lock. It is negative if the open failed, and then
  // there is nothing to close.
  ~HeldLock() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  // A copy would close the same descriptor a second time, and the first of the two to go would
  // release the lock early.
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  // Owned by the object; as long as it is open, the lock is held.
  int m_fd;
};

// The value has to be in normalized form already: one that NormalizeSha256Hex would change fails.
// The type is tested first, since get<std::string>() throws on null or a number.
bool IsSha256(const Json& value) {
  return value.is_string() && NormalizeSha256Hex(value.get<std::string>()) == value;
}

// GoogleTest makes a new fixture for each test, and with it a new configuration and history path,
// so no test sees the records of another.
class CliHistoryTest : public ::testing::Test {
 protected:
  // Members are initialized in the order of their declaration. The folder is taken from config and
  // the history path from the folder, so that order has to stay config, folder, history.
  CliHistoryTest()
      : config(ProductsIni({kRowA, kRowB})),
        folder(std::filesystem::path(config.Path()).parent_path().string()),
        history(folder + "/history.jsonl") {}

  // The console program with `args` after the configuration, its records to `history`.
  CliRun Run(const std::string& args, bool withErrors = true) const {
    // The text becomes a shell command line, so an argument with spaces or quotes would need
    // quoting by the caller. The caller's options come last.
    return RunShell("", VBL_CLI_PATH,
                    "--config " + config.Path() + " --history-file " + history + " " + args,
                    withErrors);
  }

  // Declared first because the two strings below are computed from it.
  TempConfig config;
  std::string folder;
  std::string history;
};

// A way of running the program and the records it has to leave.
struct RecordCase {
  const char* name;
  const char* args;
  // Also gives the number of records expected, one for each place.
  std::vector<std::string> locations;  // of the records, in any order
  // The same number is expected from the program itself, so a case where these two differ, such as
  // a failure under --all (15), doesn't fit this table.
  int status;                          // of each record
  const char* outcomeName;
};
void PrintTo(const RecordCase& c, std::ostream* out) {
  *out << c.name;
}

// The parent is already a GoogleTest fixture, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class CliHistoryRecordTest : public CliHistoryTest,
                             public ::testing::WithParamInterface<RecordCase> {};

// Checks the exit status, then the number of records, then each record's fields, and last that the
// places are those of the case.
TEST_P(CliHistoryRecordTest, OneRecordPerTabletWithWhatItHadAndGot) {
  const RecordCase& c = GetParam();
  const CliRun run = Run(std::string(kFast) + " " + c.args);
  EXPECT_EQ(run.status, c.status) << run.out;
  const std::vector<Json> records = Records(history);
  // Stops here on a wrong count, since field by field messages would say little about a missing or
  // doubled record.
  ASSERT_EQ(records.size(), c.locations.size()) << ReadFile(history);
  // A multiset keeps duplicates: two records for sim-0 and none for sim-1 would have the right
  // count but fail the comparison at the end.
  std::multiset<std::string> locations;
  for (const Json& record : records) {
    // A record without a location counts as an empty string and so turns up in the final
    // comparison.
    locations.insert(record.value("location", std::string()));
    EXPECT_EQ(record["status"], c.status) << record;
    EXPECT_EQ(record["name"], c.outcomeName) << record;
    EXPECT_EQ(record["program"], "VarnBootLoaderCli");
    EXPECT_EQ(record["simulated"], true) << record;
    EXPECT_TRUE(record["host"].is_string());
    EXPECT_TRUE(record["version"].is_string());
    // The time in UTC, to the second.
    ASSERT_TRUE(record["time"].is_string());
    const std::string time = record["time"];
    // 2026-03-01T08:00:00Z has 10 characters of date, a T, 8 of time and the Z: 20. A fraction of
    // a second or a numeric offset would change the length.
    EXPECT_EQ(time.size(), 20u) << time;
    EXPECT_EQ(time.back(), 'Z') << time;
    EXPECT_TRUE(record["serial"].is_string()) << record;
    // The simulated tablet starts at release 1.00 unless --sim-release says otherwise, and no case
    // here does.
    EXPECT_EQ(record["release_before"], "1.00") << record;
    // The simulated tablet's row follows its place: sim-0 is row 1, sim-1 row 2.
    const int row = record["row"];
    EXPECT_EQ(record["normal"], row == 1 ? "1A2B:3C01:2" : "1A2B:3C02:2") << record;
    EXPECT_EQ(record["bootloader"], row == 1 ? "1A2B:3CFF:-1" : "1A2B:3DFF:-1") << record;
    // These runs take the image from the program's library, so it has an index and no file. A run
    // with --image records it the other way round.
    EXPECT_TRUE(record["image_index"].is_number()) << record;
    EXPECT_TRUE(record["image_file"].is_null()) << record;
    EXPECT_TRUE(IsSha256(record["image_sha256"])) << record;
    // Only the key is required; its value isn't checked in this test.
    EXPECT_TRUE(record.contains("image_release")) << record;
    // The whole update holds its erase and its programming.
    ASSERT_TRUE(record["update_ms"].is_number()) << record;
    ASSERT_TRUE(record["erase_ms"].is_number()) << record;
    ASSERT_TRUE(record["program_ms"].is_number()) << record;
    // A record with 10 ms of erasing, 20 of programming and 40 in all passes, as 30 is within 40.
    // The type checks above have to come first, because get<long>() throws on null.
    EXPECT_LE(record["erase_ms"].get<long>() + record["program_ms"].get<long>(),
              record["update_ms"].get<long>())
        << record;
    // After the failed verification the record has no release to give, and null says so; the old
    // 1.00 would look like a reading.
    if (c.status == 0) {
      EXPECT_EQ(record["release_after"], "1.01") << record;
    } else {
      EXPECT_TRUE(record["release_after"].is_null()) << record;
    }
  }
  // Compared without regard to order, so the tablets of --all may finish in any sequence.
  EXPECT_EQ(locations, std::multiset<std::string>(c.locations.begin(), c.locations.end()));
}

// Plain and Json expect the same record: the form of the output doesn't change what is written to
// the history.
INSTANTIATE_TEST_SUITE_P(
    Runs, CliHistoryRecordTest,
    ::testing::Values(
        RecordCase{"Plain", "", {"sim-0"}, 0, "burn-success"},
        RecordCase{"Json", "--json", {"sim-0"}, 0, "burn-success"},
        RecordCase{"All", "--all --sim-count 3", {"sim-0", "sim-1", "sim-2"}, 0, "burn-success"},
        RecordCase{"VerificationFailed",
                   "--sim-wrong-crc --no-confirm",
                   {"sim-0"},
                   10,
                   "verification-failed"}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

// A tablet left alone for its release, and one that came back with another release than the
// image's, are recorded with the ending the run gave them, not as the session saw it.
struct ReleaseRecordCase {
  // Covers endings decided by comparing releases, where a plain success or failure of the transfer
  // doesn't tell the whole story.
  const char* name;
  const char* args;
  int status;
  const char* outcomeName;
  // The release the tablet has at the start: the one given with --sim-release, otherwise 1.00.
  const char* releaseBefore;
  const char* releaseAfter;  // nullptr: null
  bool updated;              // the update's durations are known
};
void PrintTo(const ReleaseRecordCase& c, std::ostream* out) {
  *out << c.name;
}
class CliHistoryReleaseTest : public CliHistoryTest,
                              public ::testing::WithParamInterface<ReleaseRecordCase> {};

// The image is release 1.01 in every case; the cases vary what the tablet had before and what it
// reports afterwards.
TEST_P(CliHistoryReleaseTest, RecordsTheRunsEnding) {
  const ReleaseRecordCase& c = GetParam();
  const CliRun run = Run(std::string(kFast) + " " + c.args);
  EXPECT_EQ(run.status, c.status) << run.out;
  const std::vector<Json> records = Records(history);
  // Has to hold before records[0] is taken.
  ASSERT_EQ(records.size(), 1u) << ReadFile(history);
  const Json& record = records[0];
  EXPECT_EQ(record["status"], c.status) << record;
  EXPECT_EQ(record["name"], c.outcomeName) << record;
  EXPECT_EQ(record["location"], "sim-0") << record;
  // The simulated tablet at sim-0 has this serial number, which the query tests also filter by.
  EXPECT_EQ(record["serial"], "VARN0000") << record;
  EXPECT_EQ(record["row"], 1) << record;
  // Known even for a tablet that was left alone, since the image is chosen and its release
  // compared before anything is decided.
  EXPECT_EQ(record["image_release"], "1.01") << record;
  EXPECT_TRUE(IsSha256(record["image_sha256"])) << record;
  EXPECT_EQ(record["release_before"], c.releaseBefore) << record;
  // A null pointer can't be compared as text, so the missing release has a branch of its own.
  if (c.releaseAfter == nullptr)
    EXPECT_TRUE(record["release_after"].is_null()) << record;
  else
    EXPECT_EQ(record["release_after"], c.releaseAfter) << record;
  // Works in both directions: an update carried out has a duration, and a tablet left alone has
  // none, not a zero.
  EXPECT_EQ(record["update_ms"].is_number(), c.updated) << record;
}

// With an image of 1.01, a tablet at 1.01 is up to date (0) and one at 1.02 is newer (20); neither
// is written to. --reinstall updates the equal one anyway. --sim-stale-release lets the update go
// through but the tablet comes back with 1.00, which gives 21 with durations recorded.
INSTANTIATE_TEST_SUITE_P(
    Releases, CliHistoryReleaseTest,
    ::testing::Values(ReleaseRecordCase{"Updated", "", 0, "burn-success", "1.00", "1.01", true},
                      ReleaseRecordCase{"UpToDate", "--sim-release 1.01", 0, "up-to-date", "1.01",
                                        nullptr, false},
                      ReleaseRecordCase{"UpToDateJson", "--json --sim-release 1.01", 0,
                                        "up-to-date", "1.01", nullptr, false},
                      ReleaseRecordCase{"TabletNewer", "--sim-release 1.02", 20, "tablet-newer",
                                        "1.02", nullptr, false},
                      ReleaseRecordCase{"Reinstalled", "--sim-release 1.01 --reinstall", 0,
                                        "burn-success", "1.01", "1.01", true},
                      ReleaseRecordCase{"WrongRelease", "--sim-stale-release", 21, "wrong-release",
                                        "1.00", "1.00", true},
                      ReleaseRecordCase{"WrongReleaseJson", "--json --sim-stale-release", 21,
                                        "wrong-release", "1.00", "1.00", true}),
    [](const ::testing::TestParamInfo<ReleaseRecordCase>& info) { return info.param.name; });

// Reads the history while the program is still being followed, at the moment its line arrives.
// Looking only after the program's end would prove nothing about the order.
TEST_F(CliHistoryTest, EachTabletsOutcomeIsPrintedOnlyOnceItsRecordIsOnDisk) {
  // The plain run: its outcome is the last line; quiet, the only one, once the tablet is back.
  {
    // Quiet leaves the outcome as the single line, so the text waited for can't be an earlier
    // message.
    CliProcess cli(Words("--config " + config.Path() + " --history-file " + history + " " + kFast +
                         " --quiet"),
                   folder + "/plain.err");
    std::string line;
    ASSERT_TRUE(cli.ReadUntil(text::kBurnSuccess, &line));
    // Has to stay before ReadRest and Wait: a record written late would be there by then and the
    // test would pass wrongly.
    EXPECT_EQ(Records(history).size(), 1u);
    cli.ReadRest();
    cli.Wait();
  }
  // The station: each tablet's summary line as it ends.
  CliProcess cli(Words("--config " + config.Path() + " --history-file " + history + " " + kFast +
                       " --sim-count 2 --watch"),
                 folder + "/watch.err");
  std::string line;
  ASSERT_TRUE(cli.ReadUntil("summary sim-", &line));
  // "summary " takes 8 characters, so the place starts at index 8 and reaches to the colon: in
  // "summary sim-1: ..." the colon is at 13, and 13 - 8 = 5 characters give sim-1.
  const std::string first = line.substr(8, line.find(':') - 8);
  std::vector<Json> records = Records(history);
  // The plain run's record is already in the file, so the first summary has to find at least two.
  ASSERT_GE(records.size(), 2u);
  bool recorded = false;
  // Starts at 1 because record 0 is the plain run's, also from sim-0; counting it would hide a
  // missing record of the station.
  for (size_t i = 1; i < records.size(); ++i)
    recorded = recorded || records[i]["location"] == first;
  EXPECT_TRUE(recorded) << first << " has no record yet:\n" << ReadFile(history);
  // Waiting for the second tablet too before the interrupt makes sure that both updates are over
  // and both records are due.
  ASSERT_TRUE(cli.ReadUntil("summary sim-", &line));
  // A station goes on watching for tablets, so it has to be told to stop; ending it this way is a
  // success.
  cli.Signal(SIGINT);
  cli.ReadRest();
  const int status = cli.Wait();
  // Tells a program that ended by itself from one killed by the signal; only then does WEXITSTATUS
  // mean anything.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << cli.Err();
  records = Records(history);
  // One from the plain run and two from the station.
  ASSERT_EQ(records.size(), 3u) << ReadFile(history);
  // Which tablet ends first isn't fixed, so the last two records are compared as a set.
  EXPECT_EQ(std::set<std::string>({records[1]["location"].get<std::string>(),
                                   records[2]["location"].get<std::string>()}),
            std::set<std::string>({"sim-0", "sim-1"}));
  for (const Json& record : records)
    EXPECT_EQ(record["name"], "burn-success") << record;
}

// Four processes append to one file at the same time, six records each. Records() fails on a line
// that two writers have mixed.
TEST_F(CliHistoryTest, SeveralProgramsAppendingAtOnceNeverMixTheirLines) {
  constexpr int kPrograms = 4;
  constexpr int kTablets = 6;
  std::vector<std::unique_ptr<CliProcess>> programs;
  // All are started before any is waited for; starting and waiting in one loop would run them one
  // after the other and test nothing.
  for (int i = 0; i < kPrograms; ++i) {
    programs.push_back(std::make_unique<CliProcess>(
        Words("--config " + config.Path() + " --history-file " + history + " " + kFast +
              " --quiet --all --sim-count " + std::to_string(kTablets)),
        folder + "/writer" + std::to_string(i) + ".err"));
  }
  for (auto& program : programs) {
    program->ReadRest();
    const int status = program->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program->Err();
  }
  const std::vector<Json> records = Records(history);
  // 4 programs with 6 tablets make 24 records; fewer would mean that one writer had overwritten or
  // dropped another's.
  EXPECT_EQ(records.size(), static_cast<size_t>(kPrograms * kTablets)) << ReadFile(history);
  std::multiset<std::string> locations;
  for (const Json& record : records)
    locations.insert(record["location"].get<std::string>());
  // Every program has the same places sim-0 to sim-5, so each has to occur four times. This shows
  // records lost by one program and doubled by another, which the total would miss.
  for (int i = 0; i < kTablets; ++i)
    EXPECT_EQ(locations.count("sim-" + std::to_string(i)), static_cast<size_t>(kPrograms));
}

TEST_F(CliHistoryTest, ALineLeftUnfinishedCostsOnlyThatLine) {
  // Two complete records first, so there is something to keep when the damaged line follows.
  ASSERT_EQ(Run(kFast).status, 0);
  ASSERT_EQ(Run(kFast).status, 0);
  // What a writer killed in the middle of its record leaves: the start of a line, no line end.
  const std::string whole = ReadFile(history);
  { std::ofstream(history, std::ios::app | std::ios::binary) << whole.substr(0, 40); }

  // Standard error is left out here, so the lines counted are records only and the note about the
  // skipped line doesn't disturb the count.
  CliRun query = RunShell("", VBL_CLI_PATH, "--history --json --history-file " + history, false);
  EXPECT_EQ(query.status, 0);
  EXPECT_EQ(Lines(query.out).size(), 2u) << query.out;
  // Said with the records chosen by serial number too, where it is none of theirs.
  for (const char* filter : {"", "--serial VARN0000", "--serial none", "--location sim-0"}) {
    // The filter "none" matches no record at all, yet the note has to appear: a damaged line can't
    // be said to belong to another tablet.
    query = RunShell("", VBL_CLI_PATH, "--history --history-file " + history + " " + filter, true);
    EXPECT_NE(query.out.find("1 line skipped"), std::string::npos) << filter << query.out;
  }

  // The next record starts on a line of its own.
  ASSERT_EQ(Run(kFast).status, 0);
  query = RunShell("", VBL_CLI_PATH, "--history --json --history-file " + history, false);
  EXPECT_EQ(query.status, 0);
  // Two old records and the new one. Appended directly to the 40 characters left behind, the new
  // record would have been lost with them and the count would stay at 2.
  EXPECT_EQ(Lines(query.out).size(), 3u) << query.out;
}

// A history file that can't be used, and how to bring that about.
struct RefusedCase {
  const char* name;
  // Joined in front of the command, so it is either empty, an assignment for the program's
  // environment, or commands ending in &&.
  const char* setup;  // shell words before the program
  const char* args;
  const char* file;  // named in the error ("@DIR" is the test's folder)
};
void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.name;
}

// Takes only the folder and the configuration from its parent. The cases give their own
// --history-file, so the parent's Run, which adds one, isn't used.
class CliHistoryRefusedTest : public CliHistoryTest,
                              public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(CliHistoryRefusedTest, RefusedBeforeAnyTabletIsTouched) {
  const RefusedCase& c = GetParam();
  // Permission bits don't stop root, so under root the file would open and the run would succeed.
  if (std::string(c.name) == "NotWritable" && ::geteuid() == 0)
    GTEST_SKIP() << "root writes a file of mode 444";
  // Puts the test's folder in place of @DIR, which can't be known when the table of cases is
  // built.
  const auto expand = [&](std::string text) {
    // The position is assigned inside the condition, so each round searches again from the front;
    // 4 is the length of "@DIR". It ends only because the folder's path doesn't contain the key.
    for (size_t at; (at = text.find("@DIR")) != std::string::npos;)
      text.replace(at, 4, folder);
    return text;
  };
  const std::string trace = folder + "/trace";
  // The setup words run again in the second round, so they have to work on files that exist
  // already, as touch and chmod do.
  for (const bool json : {false, true}) {
    // Empties the trace of the round before and makes sure the file exists even if the program
    // stops before opening it.
    std::ofstream(trace).close();
    const CliRun run = RunShell(expand(c.setup), VBL_CLI_PATH,
                                "--config " + config.Path() + " " + kFast + " --trace " + trace +
                                    " " + expand(c.args) + (json ? " --json" : ""),
                                true);
    EXPECT_EQ(run.status, 73) << run.out;
    EXPECT_NE(run.out.find(expand(c.file)), std::string::npos) << run.out;
    // The message has to name both ways out: another file, or no record at all.
    EXPECT_NE(run.out.find("--history-file"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("--no-history"), std::string::npos) << run.out;
    // The first status text of a run is missing, so the refusal came before the search for a
    // tablet.
    EXPECT_EQ(run.out.find(text::kFindDevice), std::string::npos) << run.out;
    if (json) {
      EXPECT_NE(run.out.find("\"name\":\"cannot-create\""), std::string::npos) << run.out;
    }
    // Not a report went to any tablet.
    std::ifstream in(trace);
    // The trace is the stronger proof: it lists what was sent, whatever the program printed. An
    // empty trace also passes.
    std::vector<TraceEvent> events;
    size_t bad = 0;
    ASSERT_TRUE(ParseTrace(in, &events, &bad)) << "line " << bad;
    for (const TraceEvent& e : events) {
      // Other kinds of event are allowed; reports sent and strings requested are the two that
      // would mean a tablet was addressed.
      EXPECT_NE(e.kind, TraceEventKind::kOut);
      EXPECT_NE(e.kind, TraceEventKind::kString);
    }
  }
}

// The same missing folder is tried for a single run, --all and --watch, as each has to check the
// file before it starts.
INSTANTIATE_TEST_SUITE_P(
    Files, CliHistoryRefusedTest,
    ::testing::Values(
        RefusedCase{"NoSuchFolder", "", "--history-file @DIR/absent/history.jsonl",
                    "@DIR/absent/history.jsonl"},
        RefusedCase{"AFolder", "", "--history-file @DIR", "@DIR"},
        RefusedCase{"NotWritable", "touch @DIR/ro && chmod 444 @DIR/ro && [ ! -w @DIR/ro ] &&",
                    "--history-file @DIR/ro", "@DIR/ro"},
        // The default place: its folder cannot be made under a file.
        RefusedCase{"DefaultPlaceUnderAFile", "touch @DIR/state && XDG_STATE_HOME=@DIR/state", "",
                    "@DIR/state"},
        RefusedCase{"AllOfThem", "", "--all --history-file @DIR/absent/h", "@DIR/absent/h"},
        RefusedCase{"Station", "", "--watch --history-file @DIR/absent/h", "@DIR/absent/h"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(CliHistoryTest, ARecordThatCannotBeWrittenIsSaidAndEndsASuccessWith73) {
  // The file is at the size limit (ulimit -f, in KiB): the record's append fails with EFBIG.
  { std::ofstream(history, std::ios::binary) << std::string(1023, 'x') << '\n'; }
  // The second round meets the same full file, so it also shows that the first one left nothing
  // behind.
  for (const bool json : {false, true}) {
    // The limit is set in the shell and inherited by the program. Going past it also raises
    // SIGXFSZ, which ends a process by default, so the 73 shows that the program lives on to
    // report the error.
    const CliRun run = RunShell("ulimit -f 1;", VBL_CLI_PATH,
                                "--config " + config.Path() + " --history-file " + history + " " +
                                    kFast + (json ? " --json" : ""),
                                true);
    // The burn succeeded, but a success without its record isn't reported as 0.
    EXPECT_EQ(run.status, 73) << run.out;
    EXPECT_NE(run.out.find("could not be written to " + history), std::string::npos) << run.out;
    // The update itself went on to its end.
    EXPECT_NE(run.out.find(text::kBurnSuccess), std::string::npos) << run.out;
    // As JSON the reason is a name a script can test, as text a sentence.
    EXPECT_NE(
        run.out.find(json ? "\"name\":\"cannot-create\"" : "the history file cannot be written"),
        std::string::npos)
        << run.out;
  }
  // Still 1023 characters and a line end: neither round has written part of a record.
  EXPECT_EQ(ReadFile(history).size(), 1024u);
}

TEST_F(CliHistoryTest, AHeldLockEndsTheWaitTheOutcomeStandsAndTheRunEndsWith73) {
  // Taken before the run and held until the test's end, so the program can't get the lock however
  // long it waits. It also creates the file, empty.
  const HeldLock lock(history);
  // Returns only if the program limits its own wait, because nothing here releases the lock.
  const CliRun run = Run(kFast);
  EXPECT_EQ(run.status, 73) << run.out;
  EXPECT_NE(run.out.find("could not be written to " + history), std::string::npos) << run.out;
  // The reason is given too, so the user can tell a held lock from a full disk or a missing right.
  EXPECT_NE(run.out.find("held by another program"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(text::kBurnSuccess), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("the history file cannot be written"), std::string::npos) << run.out;
  // Without the lock nothing may be written, since another program could be in the middle of its
  // own line.
  EXPECT_EQ(ReadFile(history), "");
}

// A wait for the lock must not make the program deaf to signals: SIGTERM ends the wait, and the
// program still says that the record is missing.
TEST_F(CliHistoryTest, AnInterruptEndsTheWaitForAHeldLock) {
  const HeldLock lock(history);
  CliProcess cli(Words("--config " + config.Path() + " --history-file " + history + " " + kFast),
                 folder + "/plain.err");
  std::string line;
  // Once this line is out the burn is over, so the signal meets the wait for the lock and not the
  // update.
  ASSERT_TRUE(cli.ReadUntil(text::kBurnSuccess, &line));
  cli.Signal(SIGTERM);
  cli.ReadRest();
  const int status = cli.Wait();
  // The default action of SIGTERM would kill the program without a message; it has to end by
  // itself.
  ASSERT_TRUE(WIFEXITED(status)) << status << cli.Err();
  // Any failure status will do here, as the test is about not reporting success.
  EXPECT_NE(WEXITSTATUS(status), 0) << cli.Err();
  EXPECT_NE(cli.Err().find("could not be written to " + history), std::string::npos) << cli.Err();
  EXPECT_NE(cli.Err().find("interrupt"), std::string::npos) << cli.Err();
  EXPECT_EQ(ReadFile(history), "");
}

TEST_F(CliHistoryTest, AHangUpSentToAStationLeavesItRunning) {
  // A rotation rule may send SIGHUP to have the file reopened; the station reopens it for each
  // record anyway, and goes on: the slower tablet's update, under way, is not stopped.
  CliProcess cli(Words("--config " + config.Path() + " --history-file " + history +
                       " --simulate --time-scale 50 --no-progress --sim-count 2 --sim-faulty 1 "
                       "--sim-reply-delay 500 --watch"),
                 folder + "/watch.err");
  std::string line;
  // sim-0 ends first because the delay applies to the faulty tablet only: 500 ms at 50 times the
  // speed is 10 ms for each reply of sim-1.
  ASSERT_TRUE(cli.ReadUntil("summary sim-0", &line));
  cli.Signal(SIGHUP);
  // The default action of SIGHUP ends a process, so a second summary shows that the station has
  // handled or ignored it.
  ASSERT_TRUE(cli.ReadUntil("summary sim-1", &line)) << cli.Err();
  EXPECT_NE(line.find(text::kBurnSuccess), std::string::npos) << line;
  // The hang-up didn't end the station, so it still needs the interrupt.
  cli.Signal(SIGINT);
  cli.ReadRest();
  const int status = cli.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status << cli.Err();
  EXPECT_EQ(WEXITSTATUS(status), 0) << cli.Err();
  const std::vector<Json> records = Records(history);
  // One record from before the hang-up and one from after it.
  ASSERT_EQ(records.size(), 2u) << ReadFile(history);
  for (const Json& record : records)
    EXPECT_EQ(record["name"], "burn-success") << record;
}

// Uses the default place, moved into the test's folder through XDG_STATE_HOME, so the user's own
// history stays untouched.
TEST_F(CliHistoryTest, NoHistoryWritesNothingAnywhere) {
  const std::string state = folder + "/state";
  const CliRun run = RunShell("XDG_STATE_HOME=" + state, VBL_CLI_PATH,
                              "--config " + config.Path() + " " + kFast + " --no-history", false);
  EXPECT_EQ(run.status, 0);
  // Not even the folder is made. This has to be checked before the second run, which creates it.
  EXPECT_FALSE(std::filesystem::exists(state));
  // Without it a simulated tablet's record goes to a file of their own beside the default one,
  // which stays for real tablets.
  const CliRun recorded = RunShell("XDG_STATE_HOME=" + state, VBL_CLI_PATH,
                                   "--config " + config.Path() + " " + kFast, false);
  EXPECT_EQ(recorded.status, 0);
  // Only the absence of this file shows the separation; the record in the other file alone could
  // be a second copy.
  EXPECT_FALSE(std::filesystem::exists(state + "/varn-bootloader/history.jsonl"));
  const std::vector<Json> records = Records(state + "/varn-bootloader/simulated-history.jsonl");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["simulated"], true) << records[0];
}

// Checks the mark in both forms a person reads, the CSV column and the table row.
TEST_F(CliHistoryTest, TheQueryShowsWhichRecordsAreSimulated) {
  ASSERT_EQ(Run(kFast).status, 0);
  const CliRun csv = RunShell("", VBL_CLI_PATH, "--history --csv --history-file " + history, false);
  const std::vector<std::string> lines = Lines(csv.out);
  ASSERT_EQ(lines.size(), 2u) << csv.out;
  // rfind takes the last column with its comma. Lines splits at the line feed, so the carriage
  // return of the CSV line end is still there and belongs to the comparison.
  EXPECT_EQ(lines[0].substr(lines[0].rfind(',')), ",simulated\r") << lines[0];
  EXPECT_EQ(lines[1].substr(lines[1].rfind(',')), ",true\r") << lines[1];
  const CliRun table = RunShell("", VBL_CLI_PATH, "--history --history-file " + history, false);
  ASSERT_EQ(Lines(table.out).size(), 2u) << table.out;
  // Row 0 is the table's header, row 1 the record.
  EXPECT_NE(Lines(table.out)[1].find("simulated"), std::string::npos) << table.out;
}

// A history written by hand: four tablets, serial numbers with what CSV must quote.
const char kHistory[] =
    R"({"time":"2026-03-01T08:00:00Z","host":"line1","program":"VarnBootLoaderCli","version":"1.2.5","location":"1-2","serial":"A1","row":1,"normal":"1A2B:3C01:2","bootloader":"1A2B:3CFF:-1","release_before":"1.00","release_after":"1.01","image_index":0,"image_file":null,"image_sha256":"ab","image_release":null,"status":0,"name":"burn-success","text":"Burn success.","erase_ms":10,"program_ms":20,"update_ms":40})"
    "\n"
    R"({"time":"2026-03-02T09:30:00Z","host":"line1","program":"VarnBootLoaderCli","version":"1.2.5","location":"1-3","serial":"B,\"2\"","row":1,"normal":"1A2B:3C01:2","bootloader":"1A2B:3CFF:-1","release_before":null,"release_after":null,"image_index":null,"image_file":"/srv/fw, new.hex","image_sha256":"cd","image_release":null,"status":10,"name":"verification-failed","text":"Verification failed","erase_ms":10,"program_ms":20,"update_ms":null})"
    "\n"
    R"({"time":"2026-03-02T10:00:00Z","host":"line2","program":"VarnBootLoaderCli","version":"1.2.5","location":"1-2","serial":"=1+2","row":2,"normal":"1A2B:3C02:2","bootloader":"1A2B:3DFF:-1","release_before":"1.00","release_after":"1.01","image_index":2,"image_file":null,"image_sha256":"ef","image_release":null,"status":0,"name":"burn-success","text":"Burn success.","erase_ms":1,"program_ms":2,"update_ms":4})"
    "\n"
    R"({"time":"2026-03-03T00:00:00Z","host":"line2","program":"VarnBootLoaderCli","version":"1.2.5","location":"1-4","serial":"A1","row":1,"normal":"1A2B:3C01:2","bootloader":"1A2B:3CFF:-1","release_before":"1.01","release_after":"1.01","image_index":0,"image_file":null,"image_sha256":"ab","image_release":null,"status":0,"name":"burn-success","text":"Burn success.","erase_ms":1,"program_ms":2,"update_ms":4})"
    "\n";

// A set of filters and the records it has to leave, told apart by their times, which are all
// different in kHistory.
struct QueryCase {
  const char* name;
  const char* args;
  std::vector<std::string> times;  // of the records printed, in order
};
void PrintTo(const QueryCase& c, std::ostream* out) {
  *out << c.name;
}

// Takes the folder and history path from its parent, but fills the file with kHistory by hand so
// that dates and serial numbers are fixed.
class CliHistoryQueryTest : public CliHistoryTest,
                            public ::testing::WithParamInterface<QueryCase> {};

TEST_P(CliHistoryQueryTest, ChoosesRecordsNewestLast) {
  const QueryCase& c = GetParam();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the program reads it.
  std::ofstream(history, std::ios::binary) << kHistory;
  const CliRun run = RunShell("", VBL_CLI_PATH,
                              "--history --json --history-file " + history + " " + c.args, false);
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> times;
  for (const std::string& line : Lines(run.out))
    times.push_back(Json::parse(line)["time"]);
  // Vectors are compared in order, so the right records in the wrong sequence fail as well.
  EXPECT_EQ(times, c.times) << run.out;
  // The table shows the same records, after its header.
  const CliRun table =
      RunShell("", VBL_CLI_PATH, "--history --history-file " + history + " " + c.args, false);
  EXPECT_EQ(table.status, 0);
  // The header is printed even when nothing matches: SerialIsWhole expects no records and so one
  // line.
  EXPECT_EQ(Lines(table.out).size(), c.times.size() + 1) << table.out;
}

// --serial A finds nothing because A1 has to match as a whole. A date alone means the start of
// that day, so 2026-03-02 drops only the record of 1 March. 09:31 drops 09:30, while 10:00:00
// keeps the record of that very second. Together the filters narrow each other: A1 leaves two
// records, and location 1-4 one of them.
INSTANTIATE_TEST_SUITE_P(
    Filters, CliHistoryQueryTest,
    ::testing::Values(
        QueryCase{"All",
                  "",
                  {"2026-03-01T08:00:00Z", "2026-03-02T09:30:00Z", "2026-03-02T10:00:00Z",
                   "2026-03-03T00:00:00Z"}},
        QueryCase{"Serial", "--serial A1", {"2026-03-01T08:00:00Z", "2026-03-03T00:00:00Z"}},
        QueryCase{"SerialIsWhole", "--serial A", {}},
        QueryCase{"Location", "--location 1-2", {"2026-03-01T08:00:00Z", "2026-03-02T10:00:00Z"}},
        QueryCase{"SinceDate",
                  "--since 2026-03-02",
                  {"2026-03-02T09:30:00Z", "2026-03-02T10:00:00Z", "2026-03-03T00:00:00Z"}},
        QueryCase{"SinceMinute",
                  "--since 2026-03-02T09:31",
                  {"2026-03-02T10:00:00Z", "2026-03-03T00:00:00Z"}},
        QueryCase{"SinceSecondIsInclusive",
                  "--since 2026-03-02T10:00:00Z",
                  {"2026-03-02T10:00:00Z", "2026-03-03T00:00:00Z"}},
        QueryCase{"AllFilters",
                  "--serial A1 --location 1-4 --since 2026-03-01",
                  {"2026-03-03T00:00:00Z"}}),
    [](const ::testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

// --since drops the first record and leaves the three with something to show: quotes and commas, a
// leading equals sign, and plain values.
TEST_F(CliHistoryTest, CsvQuotesWhatItMustAndDefusesFormulas) {
  std::ofstream(history, std::ios::binary) << kHistory;
  const CliRun run = RunShell(
      "", VBL_CLI_PATH, "--history --csv --since 2026-03-02 --history-file " + history, false);
  EXPECT_EQ(run.status, 0);
  const std::string header =
      "time,host,program,version,location,serial,row,normal,bootloader,release_before,"
      "release_after,image_index,image_file,image_sha256,image_release,status,name,text,"
      "erase_ms,program_ms,update_ms,simulated\r\n";
  // The serial B,"2" is put in quotes and its own quotes are doubled. =1+2 gets an apostrophe in
  // front, so a spreadsheet shows it as text. Null becomes an empty field, as does the simulated
  // column, which these records don't have; the comma before it stays, so every row has the
  // header's number of columns.
  EXPECT_EQ(run.out,
            header +
                "2026-03-02T09:30:00Z,line1,VarnBootLoaderCli,1.2.5,1-3,\"B,\"\"2\"\"\",1,"
                "1A2B:3C01:2,1A2B:3CFF:-1,,,,\"/srv/fw, new.hex\",cd,,10,verification-failed,"
                "Verification failed,10,20,,\r\n"
                "2026-03-02T10:00:00Z,line2,VarnBootLoaderCli,1.2.5,1-2,'=1+2,2,1A2B:3C02:2,"
                "1A2B:3DFF:-1,1.00,1.01,2,,ef,,0,burn-success,Burn success.,1,2,4,\r\n"
                "2026-03-03T00:00:00Z,line2,VarnBootLoaderCli,1.2.5,1-4,A1,1,1A2B:3C01:2,"
                "1A2B:3CFF:-1,1.01,1.01,0,,ab,,0,burn-success,Burn success.,1,2,4,\r\n");
}

TEST_F(CliHistoryTest, QueryOptionsAreCheckedAndAMissingFileHasNoRecords) {
  // A well-formed hash of 64 digits, so the refusals below come from the combination of options
  // and not from the pin itself.
  const std::string pin = " --image-sha256 " + std::string(64, 'a');
  // Three kinds of mistake: times that don't exist, such as 30 February or 25:00, options that
  // exclude each other, and options without the mode they belong to.
  for (const std::string& args :
       {std::string("--history --since yesterday"), std::string("--history --since 2026-02-30"),
        std::string("--history --since 2026-03-01T25:00"), std::string("--history --json --csv"),
        std::string("--serial A1 --all"), std::string("--serial A1 --watch"), std::string("--csv"),
        std::string("--history --all"), std::string("--history --simulate"),
        std::string("--no-history --history-file x"), "--list" + pin, "--check-image x" + pin,
        std::string("--check-image x --no-history")}) {
    // 64 is the status for wrong usage.
    EXPECT_EQ(RunCli(args).status, 64) << args;
  }
  const CliRun run =
      RunShell("", VBL_CLI_PATH, "--history --history-file " + folder + "/none.jsonl", true);
  // Reading a history that isn't there is no failure: before the first update that is the normal
  // state.
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("no update recorded yet"), std::string::npos) << run.out;
}

// --image-sha256 with the image file of the objcopy test.
class CliImagePinTest : public CliHistoryTest {
 protected:
  // Hashes the file's bytes as they are, not the firmware decoded from them, since that is what
  // the program compares the pin with.
  static std::string FileSha256() {
    std::string hex;
    std::string error;
    EXPECT_TRUE(Sha256Hex(ReadFile(VBL_OBJCOPY_FIRMWARE_HEX), &hex, &error)) << error;
    return hex;
  }
  static std::string Upper(std::string text) {
    // toupper is defined only for values of unsigned char, so a plain char, which may be negative,
    // is converted first.
    for (char& c : text)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }
  // Changes only the first digit, to 1 if it was 0 and otherwise to 0. The result is always
  // different and still well formed, so it is refused as a mismatch (22) and not as wrong usage
  // (64). The text must not be empty.
  static std::string Other(std::string hex) {
    hex[0] = hex[0] == '0' ? '1' : '0';
    return hex;
  }
};

TEST_F(CliImagePinTest, AnImageFileWithAnotherHashIsRefusedBeforeAnythingIsSent) {
  const std::string sha256 = FileSha256();
  const std::string trace = folder + "/trace";
  // The same hash in capitals is accepted, so the letter case of a pin doesn't count.
  struct Case {
    std::string pin;
    int status;
  } cases[] = {{sha256, 0}, {Upper(sha256), 0}, {Other(sha256), 22}};
  for (const Case& c : cases) {
    // Each round starts with an empty trace, or the reports of an accepted run would be counted
    // for the refused one.
    std::ofstream(trace).close();
    const CliRun run = Run(std::string(kFast) + " --image " + VBL_OBJCOPY_FIRMWARE_HEX +
                           " --image-sha256 " + c.pin + " --trace " + trace);
    EXPECT_EQ(run.status, c.status) << run.out;
    std::ifstream in(trace);
    std::vector<TraceEvent> events;
    size_t bad = 0;
    ASSERT_TRUE(ParseTrace(in, &events, &bad));
    bool sent = false;
    // One report or string request is enough to count as sent.
    for (const TraceEvent& e : events)
      sent = sent || e.kind == TraceEventKind::kOut || e.kind == TraceEventKind::kString;
    // Checked both ways: the accepted pins have to reach the tablet, which shows that the trace
    // would have recorded a report in the refused run.
    EXPECT_EQ(sent, c.status == 0) << c.pin;
    if (c.status == 22) {
      // Both hashes are named.
      EXPECT_NE(run.out.find(sha256), std::string::npos) << run.out;
      // The pin given was Other(sha256), so the user sees the hash expected beside the file's own.
      EXPECT_NE(run.out.find(Other(sha256)), std::string::npos) << run.out;
    }
  }
  // The update that went ahead names the file and its hash; the refused one has no record.
  const std::vector<Json> records = Records(history);
  // Three runs, but only the two accepted pins led to an update.
  ASSERT_EQ(records.size(), 2u);
  for (const Json& record : records) {
    EXPECT_EQ(record["image_file"], VBL_OBJCOPY_FIRMWARE_HEX);
    EXPECT_EQ(record["image_sha256"], sha256);
    // The index belongs to the library's images, and a file has none.
    EXPECT_TRUE(record["image_index"].is_null());
  }
  // The image note shows it too.
  EXPECT_NE(Run(std::string(kFast) + " --image " + VBL_OBJCOPY_FIRMWARE_HEX)
                .out.find("SHA-256 " + sha256),
            std::string::npos);
}

TEST_F(CliImagePinTest, LibraryImagesArePinnedForEveryRow) {
  // The hashes of the library's images of both rows, as the records name them.
  ASSERT_EQ(Run(std::string(kFast) + " --all --sim-count 2").status, 0);
  // Filled by row from the records, so the test needs no fixed hashes that would change with the
  // library.
  std::string first;
  std::string second;
  for (const Json& record : Records(history))
    (record["row"] == 1 ? first : second) = record["image_sha256"].get<std::string>();
  ASSERT_TRUE(IsSha256(first) && IsSha256(second));
  // With equal hashes the refusal of the second one below couldn't be tested.
  ASSERT_NE(first, second);

  // With a single row only one library image can come into question, so one pin is enough.
  TempConfig onlyA(ProductsIni({kRowA}));
  // --no-history keeps these runs out of the records; only the configuration and the pin vary.
  const auto run = [&](const TempConfig& rows, const std::string& pin) {
    return RunShell("", VBL_CLI_PATH,
                    "--config " + rows.Path() + " --no-history " + kFast + " --image-sha256 " + pin,
                    true);
  };
  EXPECT_EQ(run(onlyA, first).status, 0);
  const CliRun other = run(onlyA, second);
  EXPECT_EQ(other.status, 22) << other.out;
  // The hash of the image that would have been used is named, so the user can compare it with the
  // pin.
  EXPECT_NE(other.out.find(first), std::string::npos) << other.out;
  // The mismatch is found before the search for a tablet begins.
  EXPECT_EQ(other.out.find(text::kFindDevice), std::string::npos) << other.out;
  // With two rows, the image of either could be programmed: one pin cannot hold both.
  EXPECT_EQ(run(config, first).status, 22);
  // 63 digits: a pin that can't be a SHA-256 is wrong usage (64), unlike a well-formed one that
  // doesn't match (22).
  EXPECT_EQ(RunCli(std::string(kFast) + " --image-sha256 " + first.substr(1)).status, 64);
  // The right length, but g is no hexadecimal digit.
  EXPECT_EQ(RunCli(std::string(kFast) + " --image-sha256 " + std::string(64, 'g')).status, 64);
}
}  // namespace
