// Wall time of `VarnBootLoaderCli --history --serial S` over a history file of 100,000 records
// (a line's year, some 500 tablets a working day), written as the program writes them. The
// query must answer within a second.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/cli/history/HistoryRecord.h"

namespace {
constexpr double kLimitSeconds = 1.0;

// `records` records of 20,000 tablets at 16 places over a year; the serial numbers repeat as
// tablets come back for later releases.
void WriteHistory(const std::string& path, size_t records) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // A fixed start makes the file's times the same on every run. Records are 300 seconds apart, so
  // 100,000 of them span 30,000,000 seconds, about 347 days.
  const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));
  for (size_t i = 0; i < records; ++i) {
    HistoryRecord record;
    record.time = UtcTimeText(start + std::chrono::seconds(i * 300));
    record.host = "line-" + std::to_string(i % 4);
    record.version = "1.2.5";
    record.location = "1-" + std::to_string(1 + i % 16) + ".2";
    // 7919 shares no factor with 20,000, so every number comes up once before one repeats: records
    // 0, 1 and 3 get VARN100000, VARN107919 and VARN103757. With 100,000 records each serial
    // number occurs five times, and none falls below VARN100000.
    record.serial = "VARN" + std::to_string(100000 + (i * 7919) % 20000);
    record.row = 1 + static_cast<int>(i % 2);
    record.normal = i % 2 == 0 ? "1A2B:3C01:2" : "1A2B:3C02:2";
    record.bootloader = i % 2 == 0 ? "1A2B:3CFF:-1" : "1A2B:3DFF:-1";
    record.releaseBefore = "1.00";
    // Every 50th record is a failed update. The release, status, name and text below test the same
    // condition, so that each record agrees with itself.
    record.releaseAfter = i % 50 == 0 ? "" : "1.01";
    record.imageIndex = i % 2 == 0 ? 0 : 2;
    record.imageSha256 = "65e5964e7cba44e616ef1b912dcfd444b129ea6dd34c8f54dd919602d2e33e70";
    record.status = i % 50 == 0 ? 10 : 0;
    record.name = i % 50 == 0 ? "verification-failed" : "burn-success";
    record.text = i % 50 == 0 ? "Verification failed" : "Burn success.";
    record.eraseMs = 900;
    record.programMs = 4200;
    record.updateMs = 7100;
    out << HistoryLine(record);
  }
}

// Seconds the query took, its exit status and the lines it printed; -1 seconds on failure.
double RunQuery(const char* cli, const std::string& path, const std::string& serial,
                size_t* lines) {
  int fds[2];
  if (::pipe(fds) != 0)
    return -1;
  const char* argv[] = {cli,          "--history", "--json",       "--history-file",
                        path.c_str(), "--serial",  serial.c_str(), nullptr};
  // Taken before the fork, so the start of the process counts towards the query's time.
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execv(argv[0], const_cast<char* const*>(argv));
    // Reached only when execv fails. _Exit leaves without flushing the stdio buffers copied from
    // the parent, and the status 127 makes the parent report a failed query.
    std::_Exit(127);
  }
  ::close(fds[1]);
  *lines = 0;
  char buffer[65536];
  // Reads to the end of the pipe before waiting for the child; the other way round, a child with
  // more output than the pipe holds would block and never exit. The end is seen only because the
  // parent has closed its own write end.
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    *lines += static_cast<size_t>(std::count(buffer, buffer + got, '\n'));
  ::close(fds[0]);
  int raw = 0;
  // Any status but 0 counts as a failure, so the query for a serial number without records must
  // exit with 0 too.
  if (child < 0 || ::waitpid(child, &raw, 0) != child || !WIFEXITED(raw) || WEXITSTATUS(raw) != 0)
    return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

int main(int argc, char** argv) {
  size_t records = 100000;
  int runs = 5;
  const char* cli = VBL_CLI_PATH;
  // Options are read in pairs of name and value; an unknown pair is skipped, and so is a last name
  // without a value.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--records") == 0)
      records = std::strtoul(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--runs") == 0)
      runs = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--cli") == 0)
      cli = argv[i + 1];
  }
  // The process id keeps benchmarks running at the same time from sharing a file.
  const std::string path = "/tmp/vbl_history_query_benchmark." + std::to_string(::getpid());
  WriteHistory(path, records);
  // Opened at its end, so that the position tellg gives is the file's size.
  std::ifstream sized(path, std::ios::binary | std::ios::ate);
  std::printf("history: %zu records, %.1f MB\n", records,
              static_cast<double>(sized.tellg()) / (1024.0 * 1024.0));
  // A serial number with several records, one with none.
  const std::string serials[] = {"VARN100000", "VARN099999"};
  double worst = 0;
  for (const std::string& serial : serials) {
    std::vector<double> times;
    size_t lines = 0;
    for (int run = 0; run < runs; ++run) {
      const double seconds = RunQuery(cli, path, serial, &lines);
      if (seconds < 0) {
        std::fprintf(stderr, "the query failed\n");
        std::remove(path.c_str());
        return 1;
      }
      times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    // With the default five runs this is times[2], the third fastest; an even count takes the
    // upper of the middle two. The slower of the two serial numbers' medians decides the result.
    const double median = times[times.size() / 2];
    worst = std::max(worst, median);
    std::printf("--history --serial %s: %zu records, median %.3f s (best %.3f, worst %.3f)\n",
                serial.c_str(), lines, median, times.front(), times.back());
  }
  std::remove(path.c_str());
  std::printf("%s: %.3f s against a limit of %.1f s\n", worst <= kLimitSeconds ? "ok" : "SLOW",
              worst, kLimitSeconds);
  return worst <= kLimitSeconds ? 0 : 1;
}
