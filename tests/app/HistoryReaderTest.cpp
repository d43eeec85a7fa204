// The history reader in process: a line is bounded, a read that fails and a write that fails
// are told, and every CSV field is one field that no spreadsheet takes for a formula.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "app/cli/history/HistoryReader.h"
#include "tests/app/CsvRows.h"

namespace {
using Json = nlohmann::json;

// A complete record without a line end; the tests add one where they need it. The order of its
// fields matters to the CSV test, which picks columns by number.
const char kRecord[] =
    R"({"time":"2026-03-01T08:00:00Z","host":"line1","program":"VarnBootLoaderCli","version":"1.2.5","location":"1-2","serial":"A1","row":1,"normal":"1A2B:3C01:2","bootloader":"1A2B:3CFF:-1","release_before":"1.00","release_after":"1.01","image_index":0,"image_file":null,"image_sha256":"ab","image_release":null,"status":0,"name":"burn-success","text":"Burn success.","erase_ms":10,"program_ms":20,"update_ms":40})";

// What the reader printed, from a temporary file.
class Printed {
 public:
  Printed() : m_file(std::tmpfile()) {}
  ~Printed() {
    if (m_file != nullptr)
      std::fclose(m_file);
  }
  // A copy would close the same file a second time.
  Printed(const Printed&) = delete;
  Printed& operator=(const Printed&) = delete;
  FILE* File() const { return m_file; }
  std::string Text() const {
    std::string text;
    // Goes back to the start, and is also required by C streams between writing and reading. It
    // lets Text be called more than once.
    std::rewind(m_file);
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
      text.append(buffer, got);
    return text;
  }

 private:
  FILE* m_file;
};

// A record whose text makes its line exactly `length` bytes long.
std::string RecordOfLength(size_t length) {
  // The length must be at least that of kRecord, or the subtraction below wraps around.
  std::string line = kRecord;
  const std::string text = "\"text\":\"Burn success.\"";
  const size_t at = line.find(text);
  // The filler goes just before the closing quote of the text, so the line stays valid JSON. A
  // record 10 bytes short of the length gets 10 of them.
  line.insert(at + text.size() - 1, std::string(length - line.size(), 'x'));
  return line;
}

TEST(HistoryReader, ALineLongerThanTheBoundIsSkippedAndCounted) {
  const std::string atTheBound = RecordOfLength(kMaxHistoryLineBytes);
  // Five lines: a record, one byte over the bound, exactly at the bound, three times the bound,
  // and a record without a line end. Three are printed and two are too long.
  std::istringstream in(std::string(kRecord) + "\n" + std::string(kMaxHistoryLineBytes + 1, '{') +
                        "\n" + atTheBound + "\n" + std::string(3 * kMaxHistoryLineBytes, 'x') +
                        "\n" + kRecord);
  Printed out;
  const HistoryCounts counts = PrintHistory(in, HistoryFilter(), HistoryFormat::kJson, out.File());
  EXPECT_EQ(counts.printed, 3u);
  EXPECT_EQ(counts.tooLong, 2u);
  EXPECT_EQ(counts.firstTooLong, 2u);
  // Lines that are too long have their own count and do not add to this one.
  EXPECT_EQ(counts.skipped, 0u);
  EXPECT_FALSE(counts.readFailed);
  EXPECT_EQ(out.Text(), std::string(kRecord) + "\n" + atTheBound + "\n" + kRecord + "\n");
}

// Gives `text`, then fails as a disk that cannot be read does.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string text) : m_text(std::move(text)) {
    // The read area is the member string itself, so underflow is called only once all of it has
    // been read.
    setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
  }

 protected:
  // The reading functions of istream catch this and set badbit, which tells a failed read from a
  // plain end of file.
  int_type underflow() override { throw std::runtime_error("input/output error"); }

 private:
  std::string m_text;
};

TEST(HistoryReader, AReadThatFailsIsTold) {
  FailingBuffer buffer(std::string(kRecord) + "\n" + kRecord + "\n");
  std::istream in(&buffer);
  Printed out;
  const HistoryCounts counts = PrintHistory(in, HistoryFilter(), HistoryFormat::kCsv, out.File());
  EXPECT_TRUE(counts.readFailed);
  // The records before the failure are still printed.
  EXPECT_EQ(counts.printed, 2u);
}

#ifndef _WIN32
TEST(HistoryReader, AWriteThatFailsStopsTheReadingAndIsTold) {
  // Every write to this device fails for lack of space. Output is buffered, so the failure shows
  // only at a flush, and 10000 records are far more than a buffer holds.
  FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::string text;
  for (int i = 0; i < 10000; ++i)
    text += std::string(kRecord) + "\n";
  for (const HistoryFormat format :
       {HistoryFormat::kTable, HistoryFormat::kJson, HistoryFormat::kCsv}) {
    std::istringstream in(text);
    const HistoryCounts counts = PrintHistory(in, HistoryFilter(), format, full);
    EXPECT_EQ(counts.writeError, ENOSPC);
    EXPECT_LT(counts.printed, 10000u);
    // The error mark stays on the stream until cleared, and the next format uses the same stream.
    std::clearerr(full);
  }
  std::fclose(full);
}
#endif

TEST(HistoryReader, EveryCsvFieldIsOneFieldAndNoFormulaWhateverItsType) {
  // The first character of the finished field decides: -1 gets an apostrophe although it is a
  // number, while an array begins with a bracket and gets none, even with a formula inside.
  const struct {
    Json value;
    const char* field;
  } cases[] = {
      {123, "123"},
      {-1, "'-1"},
      {2.5, "2.5"},
      {true, "true"},
      {nullptr, ""},
      {Json::array({"=cmd|' /C calc'!A0", "x"}), R"(["=cmd|' /C calc'!A0","x"])"},
      {Json::object({{"a", "=1+2"}, {"b", 1}}), R"({"a":"=1+2","b":1})"},
      {"=1+2", "'=1+2"},
      {"\t=1", "'\t=1"},
      {"\r=1", "'\r=1"},
      {"a,b\r\nc", "a,b\r\nc"},
  };
  for (const auto& c : cases) {
    Json record = Json::parse(kRecord);
    // The same value replaces a text field and a number field, so the result must not depend on
    // which type the column usually holds.
    record["serial"] = c.value;
    record["status"] = c.value;
    std::istringstream in(record.dump() + "\n");
    Printed out;
    const HistoryCounts counts = PrintHistory(in, HistoryFilter(), HistoryFormat::kCsv, out.File());
    EXPECT_EQ(counts.printed, 1u) << c.value;
    const auto rows = ParseCsv(out.Text());
    ASSERT_EQ(rows.size(), 2u) << out.Text();
    // A comma or line end left unquoted would change the number of fields or rows.
    ASSERT_EQ(rows[1].size(), rows[0].size()) << out.Text();
    // Counted from 0, serial is column 5 and status column 15.
    EXPECT_EQ(rows[1][5], c.field) << out.Text();
    EXPECT_EQ(rows[1][15], c.field) << out.Text();
  }
}
}  // namespace
