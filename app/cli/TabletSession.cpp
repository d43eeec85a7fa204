#include "app/cli/TabletSession.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "app/cli/InterruptGuard.h"
#include "app/cli/TabletWindow.h"
#include "app/dialog/StatusTexts.h"
#include "app/frontend/FrontEndSetup.h"
#include "link/CommandTiming.h"
#include "link/Frame.h"

namespace {
using std::chrono::milliseconds;

// The longest a single command may stay without reply or give-up, plus room for a busy
// machine.
constexpr int64_t kLongestCommandMs = LongestCommandMs() + 5000;
// After the outcome, RUN_APPLICATION (one transmission, 10 ms) must leave before the link stops.
constexpr int64_t kRunApplicationMs = 2000;

std::mutex g_busyMutex;
int g_busyTablets = 0;  // guarded by g_busyMutex

// The progress line's name of the command the progress counts.
std::string StageName(uint8_t command) {
  const char* name = BootCommandName(command);
  return name != nullptr ? name : "";
}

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

TabletUpdateSettings TabletSettingsFor(const FrontEndOptions& options) {
  TabletUpdateSettings settings;
  settings.timeScale = options.simulate.enabled ? std::max(1u, options.timeScale) : 1;
  settings.timeoutSeconds = options.timeoutSeconds;
  settings.strict = options.run.strict;
  settings.location = options.run.location;
  settings.confirm = !options.run.noConfirm;
  return settings;
}

TabletSession::TabletSession(TabletWindow& window, FrontEndSetup& setup,
                             const TabletUpdateSettings& settings)
    : m_window(window),
      m_backend(setup.Backend()),
      m_dialog(window, setup.Backend()),
      m_settings(settings) {
  setup.Configure(m_dialog);
  m_dialog.m_link.m_hidPort.SetLocation(settings.location);
  m_dialog.SetStrict(settings.strict);
  if (settings.image != nullptr) {
    const HexLineList* image = settings.image;
    m_dialog.SetImageSource([image](const ProductEntry&, HexLineList* lines) {
      *lines = *image;
      return !lines->empty();
    });
  }
  m_window.SetDialog(&m_dialog);
  m_window.SetStatusObserver([this](const std::string& text) { OnStatus(text); });
  m_window.SetStageSource([this] { return StageName(m_dialog.m_link.CurrentCommand()); });
}

TabletSession::~TabletSession() {
  m_window.SetStageSource(nullptr);
  m_window.SetStatusObserver(nullptr);
  m_window.SetDialog(nullptr);
}

Outcome TabletSession::Init() {
  m_dialog.OnInitDialog();
  return m_window.Ended() ? m_dialog.LastOutcome() : Outcome::kNone;
}

void TabletSession::OnStatus(const std::string& text) {
  // From "Burning..." (set before the image load, so before any erase can go out) to the
  // outcome, the tablet is being erased or programmed: an interrupt then waits for the pump,
  // which stops the link and says where the tablet stands.
  if (m_dialog.LastOutcome() != Outcome::kNone) {
    m_deferral.Set(false);
    // The outcome is the last thing shown: a progress tick dispatched after it in the same
    // pump (the timer reads RUN_APPLICATION's 0 of 1) must not draw another line or bar.
    m_window.StopProgress();
  } else if (text == text::kBurning) {
    m_deferral.Set(true);
  }
  // The normal-mode search has picked the tablet: its serial number tells it from another
  // tablet plugged in at its place while it restarts.
  if (text == text::kBootloaderMode)
    m_serial = m_dialog.m_link.m_hidPort.SerialNumber();
  // A READ_BOOT_INFO reply, accepted or not: the device answered as a bootloader.
  if (text == text::kDeviceOk || text == text::kDeviceNonsupport)
    m_bootloaderAnswered = true;
  if (m_listener)
    m_listener(text);
}

Outcome TabletSession::Run(
    const std::function<void(Outcome outcome, const std::string& text)>& onOutcome,
    const std::function<void()>& onPump) {
  CBootLink& link = m_dialog.m_link;
  const auto outcome = [&] { return m_dialog.LastOutcome(); };

  m_window.PostButtonClick(ctl::kOneKeyUpdate);
  const auto started = std::chrono::steady_clock::now();
  const auto overall = m_settings.timeoutSeconds > 0
                           ? started + std::chrono::seconds(m_settings.timeoutSeconds)
                           : std::chrono::steady_clock::time_point::max();
  const milliseconds quietLimit(std::max<int64_t>(kLongestCommandMs / m_settings.timeScale, 3000));

  // Pump until the dialog names the outcome. Every reply, batch or status change is activity;
  // a stretch without any longer than the longest command's give-up is a fault of ours.
  Activity last;
  auto lastActivity = std::chrono::steady_clock::now();
  while (outcome() == Outcome::kNone) {
    m_window.RunUntil(
        [&] {
          if (onPump)
            onPump();
          return interruptguard::Pending() || outcome() != Outcome::kNone;
        },
        milliseconds(100));
    if (outcome() != Outcome::kNone)
      break;
    if (interruptguard::Pending()) {
      // Nothing more goes to the tablet; it stays where it is (in its bootloader once the
      // update has begun), and the next run finds it there.
      link.StopLink();
      m_window.StopProgress();
      m_endNote = m_deferral.Busy() && m_bootloaderAnswered
                      ? "interrupted during the update. The tablet waits in its bootloader; run "
                        "VarnBootLoaderCli again to finish the update."
                      : "interrupted before this tablet was erased; run VarnBootLoaderCli again "
                        "to update it";
      m_deferral.Set(false);
      return Outcome::kInterrupted;
    }
    Activity now;
    now.status = m_window.LastStatus();
    link.GetProgress(&now.done, &now.total);
    const auto clock = std::chrono::steady_clock::now();
    if (now.status != last.status || now.done != last.done || now.total != last.total) {
      last = now;
      lastActivity = clock;
    }
    if (clock - lastActivity > quietLimit || clock > overall) {
      link.StopLink();
      m_endNote = "no outcome in time (last status: " + m_window.LastStatus() + ")";
      m_deferral.Set(false);
      return Outcome::kTimeout;
    }
  }
  Outcome ended = outcome();
  // The bootloader's location, as the port read it when it kept the bootloader: by now
  // RUN_APPLICATION may have gone out and the bootloader left the bus.
  const std::string location =
      !m_settings.location.empty() ? m_settings.location : link.m_hidPort.OpenDeviceLocation();
  onOutcome(ended, m_window.LastStatus());
  // The dialog's update has ended: what the window hands over from now on (the bootloader's
  // removal or return, a late reply, a timer) is not the dialog's to act on. Its link goes on
  // sending the RUN_APPLICATION it armed.
  m_window.SetDialog(nullptr);

  const bool runSent = ended == Outcome::kBurnSuccess ||
                       (ended == Outcome::kVerificationFailed && !m_settings.strict);
  if (runSent) {
    // RUN_APPLICATION is armed; wait until the link has sent it (1 of 1 transmissions).
    m_window.RunUntil(
        [&] {
          int32_t done = 0;
          int32_t total = 0;
          link.GetProgress(&done, &total);
          return total == 1 && done == 1;
        },
        milliseconds(kRunApplicationMs));
  }
  link.StopLink();
  m_deferral.Set(false);
  if (m_settings.confirm &&
      (ended == Outcome::kBurnSuccess || (runSent && m_settings.followRestart))) {
    m_confirmed = true;
    m_confirmation = ConfirmRestart(m_window, m_dialog, m_backend, location,
                                    RestartTiming::Scaled(m_settings.timeScale),
                                    ended == Outcome::kBurnSuccess, m_serial);
    // A failed verification stays the outcome; the restart's note tells the rest. A verified
    // tablet whose return was not seen (an interrupt ended the wait, it was pulled out, another
    // came in its place) is not back: nothing of its update is left to do.
    if (ended == Outcome::kBurnSuccess && !m_confirmation.confirmed)
      ended = Outcome::kNotBack;
  }
  m_window.SetDialog(&m_dialog);
  return ended;
}
