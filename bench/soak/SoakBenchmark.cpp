// Runs one-key updates in a row against the simulated tablet (zero delay), every tenth with a
// fault, and prints open descriptors, threads and resident memory after the tenth update and
// after the last.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/cli/ExitStatus.h"
#include "tests/e2e/Soak.h"

int main(int argc, char** argv) {
  const int updates = argc > 1 ? std::atoi(argv[1]) : 300;
  if (updates < 10) {
    std::fprintf(stderr, "usage: vbl_soak_benchmark [UPDATES >= 10]\n");
    return 64;
  }
  const auto start = std::chrono::steady_clock::now();
  long lingered = 0;
  long longestWaitUs = 0;
  const SoakResult soak = RunSoak(updates, [&](int n, const RunRecord& run) {
    // A joined thread still listed by the kernel for a moment after the run.
    if (run.threadExitWaitUs > 0) {
      ++lingered;
      longestWaitUs = std::max(longestWaitUs, run.threadExitWaitUs);
    }
    if (n % 50 == 0 || run.status != exitstatus::kSuccess) {
      std::printf("update %d: status %d (%s)\n", n, run.status, run.lastStatus.c_str());
      std::fflush(stdout);
    }
  });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d updates (%d faulted) in %.1f s: %d successes, %d unsound runs\n", soak.updates,
              soak.faulted, seconds, soak.successes, static_cast<int>(soak.unsound.size()));
  for (const std::string& line : soak.unsound)
    std::printf("unsound: %s\n", line.c_str());
  std::printf("%ld updates ended with a joined thread still listed, for at most %ld us\n", lingered,
              longestWaitUs);
  std::printf("%-20s %8s %8s %10s\n", "", "fds", "threads", "RSS KB");
  std::printf("%-20s %8ld %8ld %10ld\n", "after update 10", soak.afterTenth.fds,
              soak.afterTenth.threads, soak.afterTenth.rssKb);
  std::printf("after update %-7d %8ld %8ld %10ld\n", soak.updates, soak.afterLast.fds,
              soak.afterLast.threads, soak.afterLast.rssKb);
  const bool same = soak.afterLast.fds == soak.afterTenth.fds &&
                    soak.afterLast.threads == soak.afterTenth.threads &&
                    soak.afterLast.rssKb <= soak.afterTenth.rssKb + 1024;
  std::printf("%s\n", same ? "same within 1 MB" : "GREW");
  return same && soak.unsound.empty() ? 0 : 1;
}
