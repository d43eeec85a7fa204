// The history's pieces in process: record times in UTC, --since's forms, CSV fields.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/cli/HistoryReader.h"
#include "app/cli/HistoryRecord.h"
#include "app/frontend/HistoryOptions.h"

namespace {
TEST(HistoryTime, UtcTimesOfKnownInstants) {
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
    if (c.time != nullptr) {
      EXPECT_EQ(time, c.time) << c.given;
    }
  }
}

TEST(HistoryCsv, QuotesAsSpreadsheetsReadAndDefusesFormulas) {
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
}  // namespace
