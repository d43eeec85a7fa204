#pragma once
// The records of a history file read as a stream (newest last), chosen by serial number,
// location and time, and printed as a table, JSON lines or CSV. Lines that are not a whole
// record (a writer killed mid-record, a file edited by hand) are skipped and counted; so are
// lines longer than any record, which are read past without being held.
#include <cstddef>
#include <cstdio>
#include <istream>
#include <string>
#include <vector>

struct HistoryFilter {
  std::string serial;    // empty: any
  std::string location;  // empty: any
  std::string since;     // "YYYY-MM-DDTHH:MM:SSZ"; empty: any time
};

enum class HistoryFormat { kTable, kJson, kCsv };

// The longest line taken as a record: far above any record the program writes (some hundred
// bytes, a few thousand with long paths), so that a line without end costs no more memory.
constexpr size_t kMaxHistoryLineBytes = 1024 * 1024;

struct HistoryCounts {
  size_t printed = 0;
  size_t skipped = 0;       // lines that are not a whole record
  size_t firstSkipped = 0;  // the first of them (1-based); 0: none
  size_t tooLong = 0;       // lines longer than kMaxHistoryLineBytes, skipped
  size_t firstTooLong = 0;  // the first of them (1-based); 0: none
  size_t lines = 0;         // lines read
  bool readFailed = false;  // `in` failed before its end (what was read before is printed)
  int readError = 0;        // the system's error number of that read, where known; 0: unknown
  int writeError = 0;       // the system's error number of a write to `out` that failed; 0: none
};

// Prints the header (table and CSV), then every record of `in` that `filter` takes. Stops at
// the first write that fails.
HistoryCounts PrintHistory(std::istream& in, const HistoryFilter& filter, HistoryFormat format,
                           FILE* out);

// `field` as one CSV field: quoted where it holds a comma, a quote or a line end, its quotes
// doubled; a text that a spreadsheet would take as a formula (=, +, -, @, tab or CR first) gets
// a leading '.
std::string CsvField(const std::string& field);
