/*
 * Answers a history query: it picks the file, builds the filter, chooses the output format and
 * hands the open stream to PrintHistory. Records go to out and remarks to err, so piped JSON or
 * CSV stays free of them. A file that does not exist yet or skipped lines still end in success; an
 * unknown path or a file that cannot be read does not.
 */
#include "app/cli/HistoryQuery.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/cli/ExitStatus.h"
#include "app/cli/HistoryFile.h"
#include "app/cli/HistoryReader.h"

int RunHistoryQuery(const FrontEndOptions& options, FILE* out, FILE* err) {
  const HistoryOptions& history = options.run.history;
  std::string path = history.file;
  if (path.empty()) {
    std::string why;
    // False, so that a mere query does not create the folder.
    path = DefaultHistoryPath(&why, false);
    if (path.empty()) {
      std::fprintf(err, "VarnBootLoaderCli: no history file: %s\n", why.c_str());
      return exitstatus::kCannotCreate;
    }
  }
  HistoryFilter filter;
  filter.serial = history.serial;
  filter.location = options.run.location;
  if (!history.since.empty())
    ParseSinceTime(history.since, &filter.since);

  // Paths are UTF-8 inside the program, on Windows too.
  const std::filesystem::path file = std::filesystem::u8path(path);
  std::error_code missing;
  // The call also returns false when the check itself fails, for instance for lack of permission;
  // that case goes on to the open below.
  if (!std::filesystem::exists(file, missing) && !missing) {
    std::fprintf(err, "VarnBootLoaderCli: no update recorded yet (%s does not exist)\n",
                 path.c_str());
    return exitstatus::kSuccess;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in || std::filesystem::is_directory(file, missing)) {
    const int error = errno;
    std::fprintf(err, "VarnBootLoaderCli: the history file %s cannot be read: %s\n", path.c_str(),
                 error != 0 ? std::strerror(error) : "not a file");
    return exitstatus::kCannotCreate;
  }

  // JSON wins when CSV is asked for as well.
  const HistoryFormat format = options.run.json ? HistoryFormat::kJson
                               : history.csv    ? HistoryFormat::kCsv
                                                : HistoryFormat::kTable;
  const HistoryCounts counts = PrintHistory(in, filter, format, out);
  if (counts.skipped > 0) {
    std::fprintf(err,
                 "VarnBootLoaderCli: %s: %zu %s skipped, not a whole record (the first is line "
                 "%zu; a program stopped while it wrote it?)\n",
                 path.c_str(), counts.skipped, counts.skipped == 1 ? "line" : "lines",
                 counts.firstSkipped);
  }
  return exitstatus::kSuccess;
}
