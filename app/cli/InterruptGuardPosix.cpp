#include <csignal>

#include <atomic>
#include <initializer_list>

#include "app/cli/InterruptGuard.h"

namespace {
// Read and written by the signal handler: lock-free atomics only.
std::atomic<bool> g_deferred{false};
std::atomic<bool> g_pending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");

void OnInterrupt(int signal) {
  // SA_RESETHAND has put the default action back: raised again, it ends the program once this
  // handler returns, and so does any second interrupt.
  if (!g_deferred.load())
    std::raise(signal);
  else
    g_pending.store(true);
}
}  // namespace

namespace interruptguard {
void Install() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    sigaction(signal, &action, nullptr);
}

void SetDeferred(bool deferred) {
  g_deferred.store(deferred);
}

bool Pending() {
  return g_pending.load();
}
}  // namespace interruptguard
