/*
 * Registers the history options with the CLI11 parser, then checks the parsed values for
 * combinations that make no sense together. AddHistoryOptions runs before parsing and
 * CheckHistoryOptions after it, with the same options object carrying the values between them.
 * CheckHistoryOptions returns the first problem as a message, or an empty string. ParseSinceTime
 * does the strict date parsing and serves there as a validity test.
 */
#include "app/frontend/HistoryOptions.h"

#include <CLI/CLI.hpp>
#include <cctype>

#include "app/frontend/FrontEndOptions.h"
#include "base/Sha256.h"

namespace {
// The `count` digits at `at`, or -1.
int Digits(const std::string& text, size_t at, size_t count) {
  // Text that is too short gives -1 like a non-digit does, so callers may ask for positions past
  // the end without checking the length first.
  if (at + count > text.size())
    return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    // The cast matters because isdigit is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    if (!std::isdigit(static_cast<unsigned char>(text[i])))
      return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The month must be 1 to 12, as it indexes the table. By the leap rule 2000 and 2024 have 29 days
// in February, and 1900 has 28.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}
}  // namespace

bool ParseSinceTime(const std::string& given, std::string* time) {
  std::string text = given;
  // The suffix is removed first so that the length tests below see the bare text; a date alone may
  // carry it too.
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z'))
    text.pop_back();
  const int year = Digits(text, 0, 4);
  const int month = Digits(text, 5, 2);
  const int day = Digits(text, 8, 2);
  // The order of these tests counts: the length is checked before single characters are read, and
  // the month's range before DaysInMonth uses it as an index.
  if (text.size() < 10 || year < 0 || month < 1 || month > 12 || day < 1 || text[4] != '-' ||
      text[7] != '-' || day > DaysInMonth(year, month)) {
    return false;
  }
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (text.size() > 10) {
    // Only two lengths are possible with a time: 16 for 2026-03-01T14:30 and 19 with seconds. This
    // also guarantees that the separators read below exist.
    if ((text[10] != 'T' && text[10] != 't' && text[10] != ' ') ||
        (text.size() != 16 && text.size() != 19))
      return false;
    hour = Digits(text, 11, 2);
    minute = Digits(text, 14, 2);
    if (text[13] != ':' || hour < 0 || hour > 23 || minute < 0 || minute > 59)
      return false;
    if (text.size() == 19) {
      second = Digits(text, 17, 2);
      if (text[16] != ':' || second < 0 || second > 59)
        return false;
    }
  }
  char normal[48];
  // Parts not given are zero, so "2026-03-01 14:30" becomes 2026-03-01T14:30:00Z. The fixed width
  // makes such times sort as text in time order. The result is written only on success; on failure
  // the caller's string is untouched.
  std::snprintf(normal, sizeof normal, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour,
                minute, second);
  *time = normal;
  return true;
}

// The parser keeps references to the fields, so the options object must live until parsing is
// done. A check that returns text makes the parse fail with it; thus an empty file, serial or date
// is refused, and empty later means "not given".
void AddHistoryOptions(CLI::App& app, HistoryOptions* options) {
  app.add_option("--history-file", options->file,
                 "Append each tablet's record to FILE instead of the default history file "
                 "($XDG_STATE_HOME/varn-bootloader/history.jsonl; on Windows "
                 "%LOCALAPPDATA%\\VarnBootLoader\\history.jsonl; with --simulate "
                 "simulated-history.jsonl beside it); with --history, read FILE")
      ->check([](const std::string& path) { return path.empty() ? "needs a file" : ""; })
      ->type_name("FILE");
  app.add_flag("--no-history", options->none, "Write no record of the update");
  app.add_flag("--history", options->query,
               "Print the records of past updates (newest last) as a table, or JSON lines with "
               "--json, or CSV with --csv; --serial, --location and --since choose records. "
               "Nothing is sent to any tablet");
  app.add_flag("--csv", options->csv, "With --history: CSV with a header row");
  app.add_option("--serial", options->serial,
                 "Update the one tablet in normal mode that shows this USB serial number (with "
                 "--location, there); with --list, list only it; with --history, only its "
                 "records")
      ->check(
          [](const std::string& serial) { return serial.empty() ? "needs a serial number" : ""; })
      ->type_name("S");
  app.add_option("--since", options->since,
                 "With --history: only the records from this UTC date or time on (2026-03-01, "
                 "2026-03-01T14:30 or 2026-03-01T14:30:00)")
      ->check([](const std::string& date) { return date.empty() ? "needs a date" : ""; })
      ->type_name("DATE");
  app.add_option("--image-sha256", options->imageSha256,
                 "Update only with an image whose SHA-256 is HEX (64 hexadecimal digits; of the "
                 "--image file, or else of every image config.ini's rows take from the image "
                 "library); any other is refused before anything is sent (status 22)")
      ->type_name("HEX");
}

std::string CheckHistoryOptions(const FrontEndOptions& options) {
  const HistoryOptions& history = options.run.history;
  const ConsoleRunOptions& run = options.run;
  if (history.none && !history.file.empty())
    return "--no-history writes no record: it does not go with --history-file";
  if (!history.imageSha256.empty() && NormalizeSha256Hex(history.imageSha256).empty())
    return "--image-sha256: expected 64 hexadecimal digits, as sha256sum prints them";
  // A query is judged completely in this branch and returns from it, so the checks after it apply
  // only to runs without --history.
  if (history.query) {
    if (run.list || run.all || run.watch || !run.imageFile.empty() || !run.checkImage.empty() ||
        run.strict || run.noConfirm || run.row != 0 || history.none ||
        !history.imageSha256.empty() || options.simulate.enabled)
      return "--history only reads the history file: it goes with --history-file, --json, --csv, "
             "--serial, --location and --since only";
    if (run.json && history.csv)
      return "--json and --csv exclude each other";
    // The parsed time is discarded here; only whether the text is valid counts.
    std::string time;
    if (!history.since.empty() && !ParseSinceTime(history.since, &time))
      return "--since: expected a UTC date or time such as 2026-03-01, 2026-03-01T14:30 or "
             "2026-03-01T14:30:00";
    return std::string();
  }
  if (history.csv || !history.since.empty())
    return "--csv and --since choose how --history prints: they need --history";
  // --list is left out on purpose of this test, since a serial number may narrow a listing.
  if (!history.serial.empty() && (run.all || run.watch || !run.checkImage.empty()))
    return "--serial picks one tablet: it goes with neither --all, --watch nor --check-image";
  if ((history.none || !history.file.empty() || !history.imageSha256.empty()) &&
      (run.list || !run.checkImage.empty()))
    return "--list and --check-image update nothing and write no record: they go with none of "
           "--history-file, --no-history and --image-sha256 (--check-image prints the file's "
           "SHA-256)";
  return std::string();
}
