#pragma once
// The records of a history file read as a stream (newest last), chosen by serial number,
// location and time, and printed as a table, JSON lines or CSV. Lines that are not a whole
// record (a writer killed mid-record, a file edited by hand) are skipped and counted.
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

struct HistoryCounts {
  size_t printed = 0;
  size_t skipped = 0;       // lines that are not a whole record
  size_t firstSkipped = 0;  // the first of them (1-based); 0: none
};

// Prints the header (table and CSV), then every record of `in` that `filter` takes.
HistoryCounts PrintHistory(std::istream& in, const HistoryFilter& filter, HistoryFormat format,
                           FILE* out);

// `field` as one CSV field: quoted where it holds a comma, a quote or a line end, its quotes
// doubled; a text that a spreadsheet would take as a formula (=, +, -, @ first) gets a leading '.
std::string CsvField(const std::string& field);
