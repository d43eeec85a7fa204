/*
 * Polls for the lock rather than blocking on it, so that one loop serves both systems and can
 * watch for an interrupt and a deadline between tries. Each round tries first, then checks the
 * interrupt, then the time, and only then sleeps.
 */
#include "app/cli/history/HistoryFileLock.h"

#include <algorithm>
#include <thread>

#include "app/cli/pipeline/InterruptGuard.h"

namespace {
std::string DurationText(std::chrono::milliseconds time) {
  const auto ms = time.count();
  // 10000 ms reads "10 s", 1500 ms stays "1500 ms".
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}
}  // namespace

LockWait RunLockWait() {
  LockWait wait;
  wait.interrupted = [] { return interruptguard::Pending(); };
  return wait;
}

bool WaitForHistoryLock(const std::function<LockAttempt(std::string* why)>& attempt,
                        const LockWait& wait, std::string* error) {
  using Clock = std::chrono::steady_clock;
  // A `since` long past may put the end behind now; the lock is still tried once.
  const Clock::time_point end =
      (wait.since == Clock::time_point() ? Clock::now() : wait.since) + wait.limit;
  // Short pauses first: another writer's append and flush take milliseconds.
  std::chrono::milliseconds pause(5);
  for (;;) {
    std::string why;
    switch (attempt(&why)) {
      case LockAttempt::kTaken:
        return true;
      case LockAttempt::kFailed:
        *error = "it cannot be locked (" + why +
                 "); no record is written unlocked, where it could mix with another writer's";
        return false;
      case LockAttempt::kBusy:
        break;
    }
    if (wait.interrupted && wait.interrupted()) {
      *error = "an interrupt ended the wait for its lock, held by another program";
      return false;
    }
    const Clock::time_point now = Clock::now();
    if (now >= end) {
      *error = "its lock was held by another program for " + DurationText(wait.limit) +
               " (a program stopped while it wrote?)";
      return false;
    }
    // Cut to the time left, so that a last try comes at the deadline.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(pause, std::chrono::duration_cast<Clock::duration>(end - now)));
    // 5, 10, 20, 40, 80, then 100 ms each time.
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
}
