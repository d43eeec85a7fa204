#pragma once
// Options of the console program for the record of every update: where it is written, the
// query that prints it, and the image's hash that a run insists on.
#include <string>

namespace CLI {
class App;
}
struct FrontEndOptions;

struct HistoryOptions {
  std::string file;         // --history-file: the history file; empty: the default place
  bool none = false;        // --no-history: no record is written
  bool query = false;       // --history: print the records; nothing is sent to any tablet
  bool csv = false;         // --csv: the query as CSV
  std::string serial;       // --serial: only the records of this serial number
  std::string since;        // --since: only the records from this UTC date or time on
  std::string imageSha256;  // --image-sha256: the image must have this SHA-256 (lower case)
};

// Adds the options above to a console program's parser.
void AddHistoryOptions(CLI::App& app, HistoryOptions* options);
// What is wrong with a parsed combination of them (empty: nothing).
std::string CheckHistoryOptions(const FrontEndOptions& options);

// --since's text as the record times' form, "YYYY-MM-DDTHH:MM:SSZ": a date ("2026-03-01"), or a
// date and time to the minute or second, with 'T' or a space between and an optional 'Z'. False
// for anything else or a date that does not exist.
bool ParseSinceTime(const std::string& text, std::string* time);
