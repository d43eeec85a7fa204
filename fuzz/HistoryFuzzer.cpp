// A history file of any content, read by --history in each form, with and without filters.
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "app/cli/history/HistoryReader.h"
#include "fuzz/FuzzCheck.h"

namespace {
// What the reader printed to `file`, which it leaves open.
std::string Printed(FILE* file) {
  std::string text;
  // A stream switched from writing to reading needs a reposition in between; this one also makes
  // the read start at the first byte.
  std::rewind(file);
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, got);
  return text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t lines = 0;
  {
    // A last line without its newline still counts, and a final newline adds no empty line: "a\nb"
    // and "a\nb\n" both give 2.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      ++lines;
  }
  HistoryFilter filters[3];
  filters[1].serial = "A1";
  filters[2].location = "1-2";
  filters[2].since = "2026-03-01T00:00:00Z";
  for (const HistoryFilter& filter : filters) {
    for (const HistoryFormat format :
         {HistoryFormat::kTable, HistoryFormat::kJson, HistoryFormat::kCsv}) {
      FILE* out = std::tmpfile();
      FUZZ_CHECK(out != nullptr);
      std::istringstream in(text);
      const HistoryCounts counts = PrintHistory(in, filter, format, out);
      // An upper bound only, so lines that fall under none of the three counts are allowed.
      FUZZ_CHECK(counts.printed + counts.skipped + counts.tooLong <= lines);
      FUZZ_CHECK(counts.lines == lines);
      FUZZ_CHECK(!counts.readFailed && counts.writeError == 0);
      // A line number counted from 1, so 0 is free to mean that nothing was skipped.
      FUZZ_CHECK((counts.skipped == 0) == (counts.firstSkipped == 0));
      FUZZ_CHECK(counts.firstSkipped <= lines);
      if (format == HistoryFormat::kJson) {
        // Only whole records come out, one a line.
        std::istringstream printed(Printed(out));
        size_t records = 0;
        // The parser is told not to throw; broken text gives a discarded value, which is no object
        // and so fails the check.
        for (std::string line; std::getline(printed, line); ++records)
          FUZZ_CHECK(nlohmann::json::parse(line, nullptr, false).is_object());
        FUZZ_CHECK(records == counts.printed);
      }
      std::fclose(out);
    }
  }
  return 0;
}
