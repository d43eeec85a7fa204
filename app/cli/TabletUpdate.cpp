/*
 * Takes one tablet through its update on the calling thread and gathers what is known of it into a
 * TabletResult; also loads the product table, turning a failure into an error event and an exit
 * status. UpdateTablet builds a window and a session of its own, initialises the session before
 * running it, and reads row, serial and restart from it afterwards.
 */
#include "app/cli/TabletUpdate.h"

#include "app/cli/EventWindow.h"
#include "app/cli/ExitStatus.h"
#include "app/cli/RunEvents.h"
#include "app/config/ProductConfig.h"
#include "app/dialog/StatusTexts.h"

int LoadProductRows(const FrontEndOptions& options, IRunEvents& events,
                    std::vector<ProductEntry>* rows) {
  const std::string path = options.configPath.empty() ? DefaultConfigPath() : options.configPath;
  switch (LoadProductTable(path, rows)) {
    case ConfigStatus::kOk:
      return 0;
    case ConfigStatus::kMissingFile:
      events.Error("", text::kConfigMissing);
      return exitstatus::kConfigMissing;
    default:
      events.Error("", text::kConfigIllFormed);
      return exitstatus::kConfigIllFormed;
  }
}

TabletResult UpdateTablet(FrontEndSetup& setup, const TabletUpdateSettings& settings, bool progress,
                          IRunEvents& events, const std::string& label) {
  EventWindow window(events, label, progress);
  TabletSession session(window, setup, settings);
  TabletResult result;
  const Outcome config = session.Init();
  // The text comes from the message box here, and row and serial keep their "unknown" defaults.
  if (config != Outcome::kNone) {
    result.status = ExitStatusOf(config);
    result.text = window.LastMessageBox();
    return result;
  }
  session.SetStatusListener([&](const std::string& text) {
    // The normal-mode search has picked this tablet: the release it leaves.
    if (text == text::kBootloaderMode)
      events.Found(label, session.Dialog().m_link.m_hidPort.ReleaseNumber());
  });
  // Keeps the outcome from being sent twice. With settings.confirm set, kBurnSuccess leaves it
  // false and the outcome follows the Restart event below; a failed burn is told at once and sets
  // it.
  bool told = false;
  const Outcome outcome = session.Run([&](Outcome ended, const std::string& text) {
    // A success is told once the tablet's return has been awaited.
    if (ended != Outcome::kBurnSuccess || !settings.confirm) {
      events.Outcome(label, ExitStatusOf(ended), text);
      told = true;
    }
  });
  result.status = ExitStatusOf(outcome);
  result.text = window.LastStatus();
  result.row = session.Dialog().m_productIndex;
  result.serial = session.Serial();
  result.confirmed = session.Confirmed();
  result.restart = session.Confirmation();
  if (session.Confirmed()) {
    events.Restart(label, session.Confirmation());
    if (outcome == Outcome::kNotBack)
      result.text = OutcomeText(outcome);
    if (!told)
      events.Outcome(label, result.status, result.text);
  }
  if (outcome == Outcome::kTimeout || outcome == Outcome::kInterrupted) {
    // An interrupt while the return was awaited is told by the restart's note.
    if (!session.Confirmed())
      events.Error(label, session.EndNote());
    // Replaces the window's last status even when no error is sent.
    result.text = OutcomeText(outcome);
  }
  return result;
}
