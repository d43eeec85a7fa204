/*
 * Answers a history query: it settles which file to read, turns the options into a filter, makes
 * sure the path names a regular file and streams the matching records to `out`. Messages about the
 * query itself go to `err`, so they never mix with the records. A history that does not exist yet
 * is a success with nothing printed, while a path that cannot be read is a failure.
 */
#include "app/cli/runners/HistoryQuery.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/cli/ExitStatus.h"
#include "app/cli/history/HistoryFile.h"
#include "app/cli/history/HistoryReader.h"
#include "app/cli/render/OutputWrite.h"

namespace {
// Why what `file` names is no history file to read: a device or a pipe could be read without
// end or wait for a writer, so only a regular file is opened. Empty: a regular file.
std::string NotAFile(const std::filesystem::path& file) {
  // The overload with an error code does not throw, and status() follows links, so a link to a
  // regular file passes as one.
  std::error_code error;
  switch (std::filesystem::status(file, error).type()) {
    case std::filesystem::file_type::regular:
      return std::string();
    case std::filesystem::file_type::directory:
      return "is a directory, not a history file";
    case std::filesystem::file_type::fifo:
      return "is a pipe, not a history file";
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
      return "is a device, not a history file";
    case std::filesystem::file_type::none:
    case std::filesystem::file_type::not_found:
      return "cannot be read: " + (error ? error.message() : std::string("no such file"));
    default:
      return "is not a regular file, not a history file";
  }
}

void TellSkipped(FILE* err, const std::string& path, const HistoryCounts& counts) {
  if (counts.skipped > 0) {
    std::fprintf(err,
                 "VarnBootLoaderCli: %s: %zu %s skipped, not a whole record (the first is line "
                 "%zu; a program stopped while it wrote it?)\n",
                 path.c_str(), counts.skipped, counts.skipped == 1 ? "line" : "lines",
                 counts.firstSkipped);
  }
  if (counts.tooLong > 0) {
    std::fprintf(err, "VarnBootLoaderCli: %s: %zu %s skipped: longer than %zu MiB (%s %zu)\n",
                 path.c_str(), counts.tooLong, counts.tooLong == 1 ? "line" : "lines",
                 kMaxHistoryLineBytes / (1024 * 1024),
                 counts.tooLong == 1 ? "line" : "the first is line", counts.firstTooLong);
  }
}
}  // namespace

int RunHistoryQuery(const FrontEndOptions& options, FILE* out, FILE* err) {
  const HistoryOptions& history = options.run.history;
  std::string path = history.file;
  if (path.empty()) {
    std::string why;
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
  // exists() also returns false when the path cannot be examined, and then `missing` is set. That
  // case goes on to NotAFile, which gives the reason, instead of passing for an empty history.
  std::error_code missing;
  if (!std::filesystem::exists(file, missing) && !missing) {
    std::fprintf(err, "VarnBootLoaderCli: no update recorded yet (%s does not exist)\n",
                 path.c_str());
    return exitstatus::kSuccess;
  }
  // This must stay ahead of the open below, which could itself block on a pipe with no writer.
  if (const std::string why = NotAFile(file); !why.empty()) {
    std::fprintf(err, "VarnBootLoaderCli: %s: %s\n", path.c_str(), why.c_str());
    return exitstatus::kCannotCreate;
  }
  // The stream keeps no reason for a failed open, so errno is cleared first: a value found
  // afterwards belongs to this open, and zero means no reason is known.
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    const int error = errno;
    std::fprintf(err, "VarnBootLoaderCli: the history file %s cannot be read: %s\n", path.c_str(),
                 error != 0 ? std::strerror(error) : "cannot be opened");
    return exitstatus::kCannotCreate;
  }

  // --json wins when both formats are asked for.
  const HistoryFormat format = options.run.json ? HistoryFormat::kJson
                               : history.csv    ? HistoryFormat::kCsv
                                                : HistoryFormat::kTable;
  const HistoryCounts counts = PrintHistory(in, filter, format, out);
  // Told before the failures below are looked at, so skipped lines are reported even when the
  // query ends with an error.
  TellSkipped(err, path, counts);
  // An error that ReaderWentAway accepts does not fail the query. A write error is looked at
  // before a read error, so it decides the status when both happened.
  if (counts.writeError != 0 && !ReaderWentAway(out, counts.writeError)) {
    std::fprintf(err, "VarnBootLoaderCli: standard output could not be written: %s (%zu %s read)\n",
                 std::strerror(counts.writeError), counts.lines,
                 counts.lines == 1 ? "line" : "lines");
    return exitstatus::kIoError;
  }
  if (counts.readFailed) {
    std::fprintf(err,
                 "VarnBootLoaderCli: the history file %s could not be read to its end: %s (after "
                 "line %zu; the records before it were printed)\n",
                 path.c_str(),
                 counts.readError != 0 ? std::strerror(counts.readError) : "a read failed",
                 counts.lines);
    return exitstatus::kIoError;
  }
  return exitstatus::kSuccess;
}
