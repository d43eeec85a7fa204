// Wall time and peak resident memory of `VarnBootLoaderCli --simulate --all` with one tablet
// and with several, at the simulated tablet's default USB timing. Each run is a process of its
// own, so its peak memory is its own.
//
//   vbl_multi_tablet_benchmark [tablets (default 8)] [runs of each (default 3)]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
struct Run {
  int status = -1;
  double seconds = 0;
  long peakKb = 0;
};

Run RunCli(unsigned tablets) {
  const std::string count = std::to_string(tablets);
  const char* argv[] = {VBL_CLI_PATH, "--simulate", "--sim-count",   count.c_str(),
                        "--all",      "--quiet",    "--no-progress", nullptr};
  Run run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execv(argv[0], const_cast<char* const*>(argv));
    std::_Exit(127);
  }
  int raw = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &raw, 0, &usage) != child)
    return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.peakKb = usage.ru_maxrss;
  return run;
}

Run Median(unsigned tablets, unsigned runs) {
  std::vector<Run> all;
  for (unsigned i = 0; i < runs; ++i) {
    all.push_back(RunCli(tablets));
    std::printf("  %u tablet(s), run %u: %.2f s, peak %.1f MB, status %d\n", tablets, i + 1,
                all.back().seconds, all.back().peakKb / 1024.0, all.back().status);
  }
  std::sort(all.begin(), all.end(),
            [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  Run median = all[all.size() / 2];
  for (const Run& r : all) {
    median.peakKb = std::max(median.peakKb, r.peakKb);
    if (r.status != 0)
      median.status = r.status;
  }
  return median;
}
}  // namespace

int main(int argc, char** argv) {
  const unsigned tablets = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 8;
  const unsigned runs = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 3;
  if (tablets < 1 || runs < 1) {
    std::fprintf(stderr, "usage: %s [tablets] [runs]\n", argv[0]);
    return 64;
  }
  const Run one = Median(1, runs);
  const Run many = Median(tablets, runs);
  const double ratio = many.seconds / one.seconds;
  const double peakMb = many.peakKb / 1024.0;
  std::printf("one tablet:  %.2f s (median), peak %.1f MB\n", one.seconds, one.peakKb / 1024.0);
  std::printf("%u tablets:  %.2f s (median), peak %.1f MB\n", tablets, many.seconds, peakMb);
  std::printf("time ratio %.3f (limit 1.15), peak %.1f MB (limit 40)\n", ratio, peakMb);
  const bool ok = one.status == 0 && many.status == 0 && ratio <= 1.15 && peakMb <= 40.0;
  std::printf("%s\n", ok ? "within limits" : "OUT OF LIMITS");
  return ok ? 0 : 1;
}
