// Updates in a row hold no more descriptors, threads or memory after the last than after the
// tenth. The benchmark runs 300 and prints the figures; here a smaller count (under the
// address sanitizer, which also looks for leaks at exit).
#include <gtest/gtest.h>

#include <string>

#include "app/cli/ExitStatus.h"
#include "tests/e2e/Soak.h"

namespace {
constexpr int kUpdates = 30;
constexpr long kRssSlackKb = 1024;

TEST(SoakTest, UpdatesInARowLeaveNothingBehind) {
  const SoakResult soak = RunSoak(kUpdates, [](int n, const RunRecord& run) {
    if (n % 10 != 0) {
      EXPECT_EQ(run.status, exitstatus::kSuccess) << "update " << n << ": " << run.lastStatus;
    }
  });
  std::string unsound;
  for (const std::string& line : soak.unsound)
    unsound += "\n  " + line;
  EXPECT_TRUE(soak.unsound.empty()) << soak.unsound.size() << " unsound run(s):" << unsound;
  EXPECT_GE(soak.successes, kUpdates - soak.faulted);
  EXPECT_EQ(soak.afterLast.fds, soak.afterTenth.fds);
  EXPECT_EQ(soak.afterLast.threads, soak.afterTenth.threads);
#ifndef VBL_SOAK_SHADOW_MEMORY  // the thread sanitizer's shadow memory grows with its history
  EXPECT_LE(soak.afterLast.rssKb, soak.afterTenth.rssKb + kRssSlackKb)
      << "resident memory after update 10: " << soak.afterTenth.rssKb << " KB, after update "
      << kUpdates << ": " << soak.afterLast.rssKb << " KB";
#endif
}
}  // namespace
