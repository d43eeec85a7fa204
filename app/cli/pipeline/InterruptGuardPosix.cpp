#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <utility>

#include "app/cli/pipeline/InterruptGuard.h"

namespace {
// Read and written by the signal handler: lock-free atomics and a pipe's write end only.
std::atomic<bool> g_deferred{false};
std::atomic<bool> g_pending{false};
std::atomic<int> g_wakeWrite{-1};
static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

// The listener thread reads the pipe's other end; one byte per recorded interrupt, one to stop.
int g_wakeRead = -1;
std::mutex g_listenerMutex;  // guards the listener thread's start and end
std::thread g_listenerThread;
std::atomic<bool> g_listenerStop{false};

void Wake() {
  const int fd = g_wakeWrite.load();
  if (fd < 0)
    return;
  const char byte = 1;
  const int saved = errno;  // the handler must leave errno as it found it
  while (write(fd, &byte, 1) < 0 && errno == EINTR) {
  }
  errno = saved;
}

void OnInterrupt(int signal) {
  // SA_RESETHAND has put the default action back: raised again, it ends the program once this
  // handler returns, and so does any second interrupt.
  if (!g_deferred.load()) {
    std::raise(signal);
  } else {
    g_pending.store(true);
    Wake();
  }
}

void OnHangUp(int signal, siginfo_t* info, void* /*context*/) {
  // A hang-up that a program sends (kill -HUP, a log rotation's rule) asks a daemon to reopen its
  // files: every record opens the history file again when its path names another file, so it
  // asks nothing more, and a station goes on. The terminal's own hang-up (sent by the kernel)
  // is an interrupt, and ends the program as its second one does.
  if (info == nullptr || info->si_code != SI_KERNEL)
    return;
  struct sigaction reset {};
  reset.sa_handler = SIG_DFL;
  sigemptyset(&reset.sa_mask);
  sigaction(signal, &reset, nullptr);
  OnInterrupt(signal);
}

void ListenerLoop(std::function<void()> listener) {
  for (;;) {
    char byte = 0;
    const ssize_t n = read(g_wakeRead, &byte, 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0 || g_listenerStop.load())
      return;
    listener();
  }
}
}  // namespace

namespace interruptguard {
void Install() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  // A write beyond a size limit (ulimit -f) fails with EFBIG and is reported as any failed
  // write, instead of ending the program after the tablet was programmed.
  sigaction(SIGXFSZ, &ignore, nullptr);

  int fds[2] = {-1, -1};
  if (g_wakeRead < 0 && pipe(fds) == 0) {
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    // The handler never blocks: a full pipe already holds a wake.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    g_wakeRead = fds[0];
    g_wakeWrite.store(fds[1]);
  }

  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGINT, SIGTERM})
    sigaction(signal, &action, nullptr);

  struct sigaction hangUp {};
  hangUp.sa_sigaction = &OnHangUp;
  sigemptyset(&hangUp.sa_mask);
  hangUp.sa_flags = SA_SIGINFO;
  sigaction(SIGHUP, &hangUp, nullptr);
}

void SetDeferred(bool deferred) {
  g_deferred.store(deferred);
}

bool Pending() {
  return g_pending.load();
}

void SetListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(g_listenerMutex);
  if (g_listenerThread.joinable()) {
    g_listenerStop.store(true);
    Wake();
    g_listenerThread.join();
    g_listenerStop.store(false);
  }
  if (!listener || g_wakeRead < 0)
    return;
  // Wakes recorded before now are old news; a pending interrupt is reported once at the start.
  const bool pending = g_pending.load();
  g_listenerThread = std::thread(ListenerLoop, std::move(listener));
  if (pending)
    Wake();
}
}  // namespace interruptguard
