#pragma once
// The wait for the history file's lock, the same on every system. A writer holds the lock for
// one append and its flush; a lock held longer (a program stopped while it held it, or one that
// holds it on purpose) must not hold up the tablet's outcome: the wait is bounded, an interrupt
// ends it, and a file that cannot be locked at all gets no record rather than an unlocked one.
#include <chrono>
#include <functional>
#include <string>

enum class LockAttempt {
  kTaken,   // the lock is this writer's
  kBusy,    // another writer holds it
  kFailed,  // the file cannot be locked (the reason in `why`)
};

struct LockWait {
  std::chrono::milliseconds limit{10000};
  // When the wait began (a record queued behind another); default: when the lock is asked for.
  std::chrono::steady_clock::time_point since{};
  // Whether an interrupt is pending; null: none ever is.
  std::function<bool()> interrupted;
};

// The wait of the console program: 10 s, ended by Ctrl-C or SIGTERM.
LockWait RunLockWait();

// Calls `attempt` until it takes the lock: true. False with `error` set when the lock is still
// held after `wait.limit`, when an interrupt is pending while it is held, or when `attempt`
// fails. A free lock is taken even while an interrupt is pending (the record of an interrupted
// update is written).
bool WaitForHistoryLock(const std::function<LockAttempt(std::string* why)>& attempt,
                        const LockWait& wait, std::string* error);
