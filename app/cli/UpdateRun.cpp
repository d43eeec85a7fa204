#include "app/cli/UpdateRun.h"

#include <algorithm>
#include <chrono>

#include "app/FrontEndSetup.h"
#include "app/ProductConfig.h"
#include "app/StatusTexts.h"
#include "app/VarnBootLoaderDlg.h"
#include "app/cli/ConsoleNotes.h"
#include "app/cli/ConsoleWindow.h"
#include "app/cli/DeniedNodes.h"
#include "app/cli/ExitStatus.h"
#include "app/cli/InterruptGuard.h"
#include "app/cli/TabletUpdate.h"

namespace {
using std::chrono::milliseconds;

// The longest a single command may stay without reply or give-up: three transmissions 5000 ms
// apart, each noticed up to one 100 ms read wait late, plus room for a busy machine.
constexpr int64_t kLongestCommandMs = 3 * (5000 + 2 * 100) + 5000;
// After the outcome, RUN_APPLICATION (one transmission, 10 ms) must leave before the link stops.
constexpr int64_t kRunApplicationMs = 2000;

struct Activity {
  std::string status;
  int32_t done = -1;
  int32_t total = -1;
};
}  // namespace

int RunConsoleUpdate(ConsoleWindow& window, FrontEndSetup& setup, const FrontEndOptions& options,
                     const HexLineList* image) {
  const int64_t scale = options.simulate.enabled ? std::max(1u, options.timeScale) : 1;
  if (options.simulate.enabled)
    window.Note(ConsoleNotes::SimulatedRun(options.simulate));
  // Declared before the dialog: the link thread reports retransmissions to it until the
  // dialog has stopped the link.
  ConsoleNotes notes(options.configPath.empty() ? DefaultConfigPath() : options.configPath,
                     options.quiet);
  notes.SetLocator([&setup](const std::string& path) { return setup.Backend().LocationOf(path); });
  notes.SetImageFile(image);
  CVarnBootLoaderDlg dialog(window, setup.Backend());
  setup.Configure(dialog);
  TabletUpdateSettings settings = TabletSettingsFor(options);
  settings.image = image;
  ConfigureTabletDialog(dialog, settings);
  const auto outcome = [&] { return TabletOutcomeStatus(window.LastStatus(), settings.strict); };
  window.SetDialog(&dialog);
  window.SetStatusObserver([&](const std::string& text) {
    // From "Burning..." (set before the image load, so before any erase can go out) to the
    // outcome, the tablet is being erased or programmed: an interrupt then waits for this
    // loop, which stops the link and says where the tablet stands.
    if (text == text::kBurning)
      interruptguard::SetDeferred(true);
    else if (TabletOutcomeStatus(text, settings.strict) != exitstatus::kNone)
      interruptguard::SetDeferred(false);
    for (const std::string& note : notes.OnStatus(dialog, text))
      window.Note(note);
  });
  dialog.m_link.SetRetransmitObserver(
      [&notes](uint8_t command, uint16_t transmission, uint16_t total) {
        notes.OnRetransmit(command, transmission, total);
      });
  const auto showQueued = [&] {
    for (const std::string& note : notes.TakeQueued())
      window.Note(note);
  };

  dialog.OnInitDialog();
  if (window.Ended()) {
    window.SetDialog(nullptr);
    const int status = window.LastMessageBox() == text::kConfigMissing
                           ? exitstatus::kConfigMissing
                           : exitstatus::kConfigIllFormed;
    window.Note(notes.ConfigProblem(status));
    return status;
  }

  window.PostButtonClick(ctl::kOneKeyUpdate);
  const auto started = std::chrono::steady_clock::now();
  const auto overall = options.timeoutSeconds > 0
                           ? started + std::chrono::seconds(options.timeoutSeconds)
                           : std::chrono::steady_clock::time_point::max();
  const milliseconds quietLimit(std::max<int64_t>(kLongestCommandMs / scale, 3000));

  // Pump until a status text ends the update. Every reply, batch or status change is activity;
  // a stretch without any longer than the longest command's give-up is a fault of ours.
  Activity last;
  auto lastActivity = std::chrono::steady_clock::now();
  int status = exitstatus::kNone;
  while (status == exitstatus::kNone) {
    window.RunUntil(
        [&] {
          showQueued();
          return interruptguard::Pending() || outcome() != exitstatus::kNone;
        },
        milliseconds(100));
    status = outcome();
    if (status != exitstatus::kNone)
      break;
    if (interruptguard::Pending()) {
      // Nothing more goes to the tablet; it stays in its bootloader, where the next run finds
      // it and updates it from the erase.
      dialog.m_link.StopLink();
      window.StopProgress();
      window.Note(
          "interrupted during the update. The tablet waits in its bootloader; run "
          "VarnBootLoaderCli again to finish the update.");
      window.SetDialog(nullptr);
      return exitstatus::kInterrupted;
    }
    Activity now;
    now.status = window.LastStatus();
    dialog.m_link.GetProgress(&now.done, &now.total);
    const auto clock = std::chrono::steady_clock::now();
    if (now.status != last.status || now.done != last.done || now.total != last.total) {
      last = now;
      lastActivity = clock;
    }
    if (clock - lastActivity > quietLimit || clock > overall) {
      window.Note("no outcome in time (last status: " + now.status + ")");
      window.SetDialog(nullptr);
      return exitstatus::kTimeout;
    }
  }
  window.StopProgress();
  window.PrintOutcome(window.LastStatus());
  showQueued();
  if (options.quiet && status != exitstatus::kSuccess)
    window.Note(window.LastStatus());
  for (const std::string& note :
       notes.OnOutcome(dialog, status, DeniedNodes(setup.PlatformBackend()))) {
    window.Note(note);
  }

  // Under --strict a failed verification sends no RUN_APPLICATION.
  if (status == exitstatus::kSuccess ||
      (status == exitstatus::kVerificationFailed && !settings.strict)) {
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
  window.SetDialog(nullptr);
  return status;
}
