// The history's pieces in process: record times in UTC, --since's forms, CSV fields, the
// simulated mark, the history file's lock and a file renamed under its writer.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/history/HistoryFile.h"
#include "app/cli/history/HistoryFileLock.h"
#include "app/cli/history/HistoryReader.h"
#include "app/cli/history/HistoryRecord.h"
#include "app/frontend/HistoryOptions.h"
#include "tests/app/TestSupport.h"

namespace {
TEST(HistoryTime, UtcTimesOfKnownInstants) {
  // The value for 2100 does not fit in 32 signed bits, and -1 is the second before the epoch,
  // which must round down into 1969 and not towards zero.
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},   // a leap day of a 400-year leap year
      {4107542399, "2100-02-28T23:59:59Z"},  // 2100 has none
      {1798761599, "2026-12-31T23:59:59Z"},
      {-1, "1969-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    const std::chrono::system_clock::time_point when{std::chrono::seconds(c.seconds)};
    EXPECT_EQ(UtcTimeText(when), c.text) << c.seconds;
  }
}

TEST(HistoryTime, SinceTakesDatesAndTimesInUtcOnly) {
  // A date alone means midnight, missing seconds are zero, and a blank may stand for the T. The
  // refused forms include a wrong calendar day, a field of one digit, an hour without minutes and
  // an offset other than Z.
  const struct {
    const char* given;
    const char* time;  // null: refused
  } cases[] = {
      {"2026-03-01", "2026-03-01T00:00:00Z"},
      {"2026-03-01T14:30", "2026-03-01T14:30:00Z"},
      {"2026-03-01 14:30:05", "2026-03-01T14:30:05Z"},
      {"2026-03-01T14:30:05Z", "2026-03-01T14:30:05Z"},
      {"2024-02-29", "2024-02-29T00:00:00Z"},
      {"2026-02-29", nullptr},  // not a leap year
      {"2026-13-01", nullptr},
      {"2026-03-00", nullptr},
      {"2026-3-1", nullptr},
      {"2026-03-01T24:00", nullptr},
      {"2026-03-01T14:60", nullptr},
      {"2026-03-01T14", nullptr},
      {"2026-03-01T14:30:05+01:00", nullptr},  // UTC only
      {"yesterday", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    std::string time;
    EXPECT_EQ(ParseSinceTime(c.given, &time), c.time != nullptr) << c.given;
    // A refused form has a null time, which must not be compared with a string.
    if (c.time != nullptr) {
      EXPECT_EQ(time, c.time) << c.given;
    }
  }
}

TEST(HistoryCsv, QuotesAsSpreadsheetsReadAndDefusesFormulas) {
  // Two rules meet here. A comma, quote or line end puts the field in quotes and doubles the
  // quotes inside; a leading =, +, - or @ gets an apostrophe. The HYPERLINK row needs both, and
  // its apostrophe goes inside the quotes.
  const struct {
    const char* field;
    const char* csv;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"1-2.3", "1-2.3"},  // a location: only a first character counts
  };
  for (const auto& c : cases)
    EXPECT_EQ(CsvField(c.field), c.csv) << c.field;
}
TEST(HistoryRecordLine, MarksASimulatedTablet) {
  HistoryRecord record;
  record.time = "2026-03-01T14:30:05Z";
  // The mark is written when false too, so a reader need not take a missing field for a real
  // tablet.
  EXPECT_NE(HistoryLine(record).find("\"simulated\":false"), std::string::npos)
      << HistoryLine(record);
  record.simulated = true;
  EXPECT_NE(HistoryLine(record).find("\"simulated\":true"), std::string::npos)
      << HistoryLine(record);
}

// The wait for the lock, with attempts played from a list (the last one repeated).
struct LockWaitCase {
  const char* name;
  std::vector<LockAttempt> attempts;
  bool interrupted;
  int queuedMs;  // the wait began this long before the lock was asked for
  bool taken;
  const char* said;  // in the error; empty when taken
};

TEST(HistoryLockWait, IsBoundedInterruptibleAndNeverGoesOnUnlocked) {
  using LA = LockAttempt;
  // A busy lock is tried again until the limit, while a taken or failed attempt ends the wait at
  // once. The third row shows that an interrupt does not refuse a lock that is free at the first
  // attempt.
  const LockWaitCase cases[] = {
      {"free", {LA::kTaken}, false, 0, true, ""},
      {"free after a moment", {LA::kBusy, LA::kBusy, LA::kTaken}, false, 0, true, ""},
      {"free although an interrupt came", {LA::kTaken}, true, 0, true, ""},
      {"held past the bound", {LA::kBusy}, false, 0, false, "held by another program"},
      {"held, then an interrupt", {LA::kBusy}, true, 0, false, "interrupt"},
      {"no lock at all (ENOLCK)", {LA::kFailed}, false, 0, false, "cannot be locked"},
      {"no lock after a wait", {LA::kBusy, LA::kFailed}, false, 0, false, "cannot be locked"},
      // Queued behind other records for longer than the bound: one attempt only.
      {"queued, then free", {LA::kTaken}, false, 1000, true, ""},
      {"queued, then held", {LA::kBusy, LA::kTaken}, false, 1000, false, "held by another program"},
  };
  for (const LockWaitCase& c : cases) {
    size_t next = 0;
    const auto attempt = [&](std::string* why) {
      // The index stops at the last entry, so a list with only kBusy stays busy for as long as the
      // wait asks.
      const LockAttempt result = c.attempts[std::min(next++, c.attempts.size() - 1)];
      if (result == LockAttempt::kFailed)
        *why = "No locks available";
      return result;
    };
    LockWait wait;
    wait.limit = std::chrono::milliseconds(200);
    wait.interrupted = [&c] { return c.interrupted; };
    // Moves the start back in time: 1000 ms queued is already past the limit of 200 ms. In the
    // last row a second attempt would take the lock, so the expected refusal proves that there was
    // only one.
    wait.since = std::chrono::steady_clock::now() - std::chrono::milliseconds(c.queuedMs);
    std::string error;
    EXPECT_EQ(WaitForHistoryLock(attempt, wait, &error), c.taken) << c.name;
    if (c.taken) {
      EXPECT_EQ(error, "") << c.name;
    } else {
      EXPECT_NE(error.find(c.said), std::string::npos) << c.name << ": " << error;
    }
  }
}

// Binary mode keeps line ends as they were written. A file that cannot be opened gives an empty
// text.
std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Members are initialised in the order declared, and each path here is built from the member
// before it.
class HistoryFileTest : public ::testing::Test {
 protected:
  TempConfig folder{""};
  std::filesystem::path dir = std::filesystem::path(folder.Path()).parent_path();
  std::filesystem::path path = dir / "history.jsonl";
};

// Covers both kinds of rotation: first nothing stands at the path after the rename, later a new
// empty file does. Each record must land in the file that had the name when it was appended.
TEST_F(HistoryFileTest, ARecordAfterARotationGoesToTheFileThePathNames) {
  HistoryFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path.string(), &error)) << error;
  ASSERT_TRUE(file.Append("{\"n\":1}\n", &error)) << error;
  // What logrotate does: the file renamed, a new one made (or not) in its place.
  std::filesystem::rename(path, dir / "history.jsonl.1");
  // Nothing exists at the path now, so this append has to create the file.
  ASSERT_TRUE(file.Append("{\"n\":2}\n", &error)) << error;
  // The target of the second rename exists beforehand, and the rename replaces it.
  std::ofstream(dir / "history.jsonl.2", std::ios::binary).close();
  std::filesystem::rename(path, dir / "history.jsonl.2");
  std::ofstream(path, std::ios::binary).close();
  ASSERT_TRUE(file.Append("{\"n\":3}\n", &error)) << error;
  // A second append without a rotation must go on in the same file.
  ASSERT_TRUE(file.Append("{\"n\":4}\n", &error)) << error;
  EXPECT_EQ(FileText(dir / "history.jsonl.1"), "{\"n\":1}\n");
  EXPECT_EQ(FileText(dir / "history.jsonl.2"), "{\"n\":2}\n");
  EXPECT_EQ(FileText(path), "{\"n\":3}\n{\"n\":4}\n");
}

TEST_F(HistoryFileTest, ReadersAreNeverRefusedWhileWritersAppend) {
  constexpr int kWriters = 4;
  constexpr int kRecords = 40;
  // Made before the threads start, so the reader finds a file from its first turn.
  std::ofstream(path, std::ios::binary).close();
  std::atomic<bool> done{false};
  std::atomic<int> shortReads{0};
  // A reader such as --history: the file only grows, so a read never gets less than its size
  // before the read, unless a writer's lock refused it bytes.
  std::thread reader([&] {
    while (!done.load()) {
      std::error_code error;
      // The size must be taken before the read. Taken after it, a record appended in between would
      // look like a short read.
      const uintmax_t before = std::filesystem::file_size(path, error);
      const std::string text = FileText(path);
      if (!error && text.size() < before)
        ++shortReads;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      // Each writer opens the file for itself, so the writers compete for the lock as separate
      // programs would.
      HistoryFile file;
      std::string error;
      // A failed assertion leaves only this lambda, so the thread still ends and can be joined.
      ASSERT_TRUE(file.Open(path.string(), &error)) << error;
      for (int n = 0; n < kRecords; ++n) {
        const std::string line =
            "{\"w\":" + std::to_string(w) + ",\"n\":" + std::to_string(n) + "}\n";
        EXPECT_TRUE(file.Append(line, &error)) << error;
      }
    });
  }
  for (std::thread& writer : writers)
    writer.join();
  // Set only after all writers have ended, so that the reader runs alongside the whole of the
  // writing.
  done.store(true);
  reader.join();
  EXPECT_EQ(shortReads.load(), 0);
  const std::vector<std::string> lines = Lines(FileText(path));
  // 4 writers with 40 records each make 160 lines; a lost record or a lost line end would change
  // the count.
  EXPECT_EQ(lines.size(), static_cast<size_t>(kWriters * kRecords));
  // Two records mixed within one line would tend to break its first or last brace.
  for (const std::string& line : lines)
    EXPECT_TRUE(line.size() > 2 && line.front() == '{' && line.back() == '}') << line;
}

#ifndef _WIN32
TEST_F(HistoryFileTest, ALockHeldElsewhereEndsTheWaitWithoutARecord) {
  HistoryFile file;
  std::string error;
  ASSERT_TRUE(file.Open(path.string(), &error)) << error;
  LockWait wait;
  wait.limit = std::chrono::milliseconds(100);
  file.SetLockWait(wait);
  // Another program's lock: a lock of another open file, as flock(1) holds it.
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // Such a lock belongs to the open file, not to the process, so it blocks the HistoryFile even
  // though both are in this test.
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  EXPECT_FALSE(file.Append("{\"n\":1}\n", &error));
  EXPECT_NE(error.find("held by another program"), std::string::npos) << error;
  ::close(other);
  // Closing the other descriptor released its lock, and the same HistoryFile can append again
  // after its failure.
  EXPECT_TRUE(file.Append("{\"n\":2}\n", &error)) << error;
  // The refused record must not turn up later with the next one.
  EXPECT_EQ(FileText(path), "{\"n\":2}\n");
}
#endif
}  // namespace
