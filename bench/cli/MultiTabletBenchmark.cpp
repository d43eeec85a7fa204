// Wall time and peak resident memory of `VarnBootLoaderCli --simulate --all` with one tablet
// and with several, at the simulated tablet's default USB timing. Each run is a process of its
// own, so its peak memory is its own.
//
//   vbl_multi_tablet_benchmark [--runs N] [--cli PATH] [--half-up-to-date] [tablets...]
//
// Tablet counts default to 1 8 32 64 127 (127: the most devices one USB bus holds); one tablet
// is always measured first, as the base of the ratios. --cli times another build of the console
// program (an earlier one, to compare before and after on the same machine in one session).
// --half-up-to-date also runs the largest count with every other tablet already at the image's
// release (--sim-release 1.00,1.01: those are left alone), which must take no longer than the
// run that programs them all.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
struct Run {
  int status = -1;
  double seconds = 0;
  long peakKb = 0;
};

// The limits: up to 8 tablets as before, a full bus within a quarter more time than one.
struct Limit {
  double ratio;
  double peakMb;
};
Limit LimitFor(unsigned tablets) {
  return tablets <= 8 ? Limit{1.15, 40.0} : Limit{1.25, 100.0};
}

Run RunCli(const char* cli, unsigned tablets, bool halfUpToDate) {
  const std::string count = std::to_string(tablets);
  // Each tablet's record is written, as on a line, to a file of the benchmark's own.
  const std::string history =
      "/tmp/vbl_multi_tablet_benchmark." + std::to_string(::getpid()) + ".jsonl";
  std::vector<const char*> argv = {cli,           "--simulate",    "--sim-count",
                                   count.c_str(), "--all",         "--quiet",
                                   "--no-progress", "--history-file", history.c_str()};
  if (halfUpToDate) {
    argv.push_back("--sim-release");
    argv.push_back("1.00,1.01");
  }
  argv.push_back(nullptr);
  Run run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execv(argv[0], const_cast<char* const*>(argv.data()));
    std::_Exit(127);
  }
  int raw = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &raw, 0, &usage) != child)
    return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::remove(history.c_str());
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.peakKb = usage.ru_maxrss;
  return run;
}

// The median time of `runs`, the highest peak, and a failing status if any run failed.
Run Median(const char* cli, unsigned tablets, unsigned runs, bool halfUpToDate = false) {
  std::vector<Run> all;
  for (unsigned i = 0; i < runs; ++i) {
    all.push_back(RunCli(cli, tablets, halfUpToDate));
    std::printf("  %u tablet(s)%s, run %u: %.2f s, peak %.1f MB, status %d\n", tablets,
                halfUpToDate ? " (half up to date)" : "", i + 1, all.back().seconds,
                all.back().peakKb / 1024.0, all.back().status);
    std::fflush(stdout);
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

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--runs N] [--cli PATH] [--half-up-to-date] [tablets...]\n",
               program);
  return 64;
}
}  // namespace

int main(int argc, char** argv) {
  unsigned runs = 3;
  const char* cli = VBL_CLI_PATH;
  bool halfUpToDate = false;
  std::vector<unsigned> counts;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--cli") == 0 && i + 1 < argc) {
      cli = argv[++i];
    } else if (std::strcmp(argv[i], "--half-up-to-date") == 0) {
      halfUpToDate = true;
    } else {
      const int n = std::atoi(argv[i]);
      if (n < 1)
        return Usage(argv[0]);
      counts.push_back(static_cast<unsigned>(n));
    }
  }
  if (runs < 1)
    return Usage(argv[0]);
  if (counts.empty())
    counts = {8, 32, 64, 127};
  counts.erase(std::remove(counts.begin(), counts.end(), 1u), counts.end());

  std::printf("%s\n", cli);
  const Run one = Median(cli, 1, runs);
  std::vector<Run> many;
  for (unsigned tablets : counts)
    many.push_back(Median(cli, tablets, runs));

  bool ok = one.status == 0;
  std::printf("\n%8s %10s %7s %9s %s\n", "tablets", "median s", "ratio", "peak MB", "limits");
  std::printf("%8u %10.2f %7.3f %9.1f\n", 1u, one.seconds, 1.0, one.peakKb / 1024.0);
  for (size_t i = 0; i < counts.size(); ++i) {
    const double ratio = many[i].seconds / one.seconds;
    const double peakMb = many[i].peakKb / 1024.0;
    const Limit limit = LimitFor(counts[i]);
    const bool within = many[i].status == 0 && ratio <= limit.ratio && peakMb <= limit.peakMb;
    std::printf("%8u %10.2f %7.3f %9.1f %.2f, %.0f MB%s\n", counts[i], many[i].seconds, ratio,
                peakMb, limit.ratio, limit.peakMb,
                many[i].status != 0 ? " (a run failed)" : (within ? "" : " (over)"));
    ok = ok && within;
  }
  if (halfUpToDate && !counts.empty()) {
    // Every other tablet left alone: no longer than programming them all.
    const Run half = Median(cli, counts.back(), runs, true);
    const double ratio = half.seconds / many.back().seconds;
    const bool within = half.status == 0 && ratio <= 1.0;
    std::printf("%8u %10.2f %7.3f %9.1f half up to date, vs %.2f s all programmed: %s\n",
                counts.back(), half.seconds, ratio, half.peakKb / 1024.0, many.back().seconds,
                within ? "no longer" : (half.status != 0 ? "a run failed" : "LONGER"));
    ok = ok && within;
  }
  std::printf("%s\n", ok ? "within limits" : "OUT OF LIMITS");
  return ok ? 0 : 1;
}
