#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

#include "app/cli/pipeline/InterruptGuard.h"
#include "app/cli/terminal/ConsoleControlWin32.h"

namespace {
std::atomic<bool> g_deferred{false};
std::atomic<bool> g_pending{false};
// The system runs the handler on a thread of its own, which may call the listener directly.
std::mutex g_listenerMutex;
std::function<void()> g_listener;  // guarded by g_listenerMutex
}  // namespace

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
    return FALSE;
  // Not deferred, or the second interrupt: the system's default ends the program at once.
  if (!g_deferred.load() || g_pending.exchange(true))
    return FALSE;
  {
    std::lock_guard<std::mutex> lock(g_listenerMutex);
    if (g_listener)
      g_listener();
  }
  if (event == CTRL_CLOSE_EVENT) {
    // The system ends the program as soon as this handler returns (and after 5 s at the
    // latest): the update loop has that long to stop the link and say where the tablet
    // stands. Its return from main ends the program while this thread waits.
    Sleep(kConsoleCloseWaitMs);
  }
  return TRUE;
}

namespace interruptguard {
void Install() {
  // No SIGPIPE here: a write to a closed pipe fails and the program goes on.
  SetConsoleCtrlHandler(&OnConsoleControl, TRUE);
}

void SetDeferred(bool deferred) {
  g_deferred.store(deferred);
}

bool Pending() {
  return g_pending.load();
}

void SetListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(g_listenerMutex);
  g_listener = std::move(listener);
  if (g_listener && g_pending.load())
    g_listener();
}
}  // namespace interruptguard
