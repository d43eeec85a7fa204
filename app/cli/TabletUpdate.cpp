#include "app/cli/TabletUpdate.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "app/cli/ExitStatus.h"
#include "app/cli/InterruptGuard.h"
#include "app/dialog/StatusTexts.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "app/frontend/QueuedWindow.h"

namespace {
using std::chrono::milliseconds;

// The longest a single command may stay without reply or give-up: three transmissions 5000 ms
// apart, each noticed up to one 100 ms read wait late, plus room for a busy machine.
constexpr int64_t kLongestCommandMs = 3 * (5000 + 2 * 100) + 5000;
// After the outcome, RUN_APPLICATION (one transmission, 10 ms) must leave before the link stops.
constexpr int64_t kRunApplicationMs = 2000;

std::mutex g_busyMutex;
int g_busyTablets = 0;  // guarded by g_busyMutex

struct Activity {
  std::string status;
  int32_t done = -1;
  int32_t total = -1;
};

}  // namespace

void InterruptDeferral::Set(bool busy) {
  std::lock_guard<std::mutex> lock(g_busyMutex);
  if (busy == m_busy)
    return;
  m_busy = busy;
  g_busyTablets += busy ? 1 : -1;
  interruptguard::SetDeferred(g_busyTablets > 0);
}

int TabletOutcomeStatus(const std::string& text, bool strict) {
  if (strict && text == text::kDeviceNonsupport)
    return exitstatus::kNotAccepted;
  return exitstatus::ForStatusText(text);
}

TabletUpdateSettings TabletSettingsFor(const FrontEndOptions& options) {
  TabletUpdateSettings settings;
  settings.timeScale = options.simulate.enabled ? std::max(1u, options.timeScale) : 1;
  settings.timeoutSeconds = options.timeoutSeconds;
  settings.strict = options.run.strict;
  settings.location = options.run.location;
  return settings;
}

void ConfigureTabletDialog(CVarnBootLoaderDlg& dialog, const TabletUpdateSettings& settings) {
  dialog.m_link.m_hidPort.SetLocation(settings.location);
  dialog.SetStrict(settings.strict);
  if (settings.image != nullptr) {
    const HexLineList* image = settings.image;
    dialog.SetImageSource([image](const ProductEntry&, HexLineList* lines) {
      *lines = *image;
      return !lines->empty();
    });
  }
}

int DriveTabletUpdate(QueuedWindow& window, CVarnBootLoaderDlg& dialog,
                      const TabletUpdateSettings& settings,
                      const std::function<void(int status, const std::string& text)>& onOutcome,
                      const std::function<void()>& onPump) {
  const auto lastStatus = [&] { return window.Control(ctl::kStatus).text; };
  const auto outcome = [&] { return TabletOutcomeStatus(lastStatus(), settings.strict); };

  window.PostButtonClick(ctl::kOneKeyUpdate);
  const auto started = std::chrono::steady_clock::now();
  const auto overall = settings.timeoutSeconds > 0
                           ? started + std::chrono::seconds(settings.timeoutSeconds)
                           : std::chrono::steady_clock::time_point::max();
  const milliseconds quietLimit(std::max<int64_t>(kLongestCommandMs / settings.timeScale, 3000));

  // Pump until a status text ends the update. Every reply, batch or status change is activity;
  // a stretch without any longer than the longest command's give-up is a fault of ours.
  Activity last;
  auto lastActivity = std::chrono::steady_clock::now();
  int status = exitstatus::kNone;
  while (status == exitstatus::kNone) {
    window.RunUntil(
        [&] {
          if (onPump)
            onPump();
          return interruptguard::Pending() || outcome() != exitstatus::kNone;
        },
        milliseconds(100));
    status = outcome();
    if (status != exitstatus::kNone)
      break;
    if (interruptguard::Pending()) {
      // Nothing more goes to the tablet; it stays where it is (in its bootloader once the
      // update has begun), and the next run finds it there.
      dialog.m_link.StopLink();
      return exitstatus::kInterrupted;
    }
    Activity now;
    now.status = lastStatus();
    dialog.m_link.GetProgress(&now.done, &now.total);
    const auto clock = std::chrono::steady_clock::now();
    if (now.status != last.status || now.done != last.done || now.total != last.total) {
      last = now;
      lastActivity = clock;
    }
    if (clock - lastActivity > quietLimit || clock > overall) {
      dialog.m_link.StopLink();
      return exitstatus::kTimeout;
    }
  }
  onOutcome(status, lastStatus());

  const bool runSent = status == exitstatus::kSuccess ||
                       (status == exitstatus::kVerificationFailed && !settings.strict);
  if (runSent) {
    // RUN_APPLICATION is armed; wait until the link has sent it (1 of 1 transmissions).
    window.RunUntil(
        [&] {
          int32_t done = 0;
          int32_t total = 0;
          dialog.m_link.GetProgress(&done, &total);
          return total == 1 && done == 1;
        },
        milliseconds(kRunApplicationMs));
  }
  dialog.m_link.StopLink();
  return status;
}
