#include "app/cli/TabletUpdate.h"

#include "app/cli/EventWindow.h"
#include "app/cli/ExitStatus.h"
#include "app/cli/RunEvents.h"
#include "app/cli/SessionNotes.h"
#include "app/config/ProductConfig.h"
#include "app/config/ProductRowCheck.h"
#include "app/dialog/StatusTexts.h"

int LoadProductRows(const FrontEndOptions& options, IRunEvents& events,
                    std::vector<ProductEntry>* rows) {
  const std::string path = options.configPath.empty() ? DefaultConfigPath() : options.configPath;
  switch (LoadProductTable(path, rows)) {
    case ConfigStatus::kOk:
      return CheckRowOption(options, rows->size(),
                            [&events](const std::string& why) { events.Error("", why); });
    case ConfigStatus::kMissingFile:
      events.Error("", text::kConfigMissing);
      return exitstatus::kConfigMissing;
    default:
      events.Error("", text::kConfigIllFormed);
      return exitstatus::kConfigIllFormed;
  }
}

int CheckProductRows(const FrontEndOptions& options, IRunEvents& events) {
  const std::string path = options.configPath.empty() ? DefaultConfigPath() : options.configPath;
  const std::vector<std::string> faults = ProductTableFaults(path);
  if (faults.empty())
    return 0;
  events.Error("", text::kConfigIllFormed);
  for (const std::string& fault : faults)
    events.Error("", fault);
  return exitstatus::kConfigIllFormed;
}

int CheckRowOption(const FrontEndOptions& options, size_t rows,
                   const std::function<void(const std::string&)>& tell) {
  if (options.run.row <= 0 || static_cast<size_t>(options.run.row) <= rows)
    return 0;
  tell("--row " + std::to_string(options.run.row) + ": config.ini has " + std::to_string(rows) +
       (rows == 1 ? " row" : " rows"));
  return ExitStatusOf(Outcome::kUsage);
}

TabletResult UpdateTablet(FrontEndSetup& setup, const FrontEndOptions& options,
                          const TabletUpdateSettings& settings, IRunEvents& events,
                          const std::string& label) {
  EventWindow window(events, label, !options.noProgress);
  // Made before the session, which it outlives.
  SessionNotes notes(setup, options, settings,
                     [&events, &label](const std::string& note) { events.Note(label, note); });
  TabletSession session(window, setup, settings);
  notes.Attach(session);
  TabletResult result;
  const Outcome config = session.Init();
  if (config != Outcome::kNone) {
    notes.ConfigProblem(config);
    result.status = ExitStatusOf(config);
    result.text = window.LastMessageBox();
    return result;
  }
  CVarnBootLoaderDlg& dialog = session.Dialog();
  result.status = CheckRowOption(options, dialog.m_products.size(),
                                 [&](const std::string& why) { events.Error(label, why); });
  if (result.status != 0)
    return result;
  bool normalMode = false;
  session.SetStatusListener([&](const std::string& text) {
    // The normal-mode search has picked this tablet: the release it leaves.
    if (text == text::kBootloaderMode) {
      normalMode = true;
      events.Found(label, dialog.m_link.m_hidPort.ReleaseNumber());
    }
    notes.OnStatus(text);
  });
  const auto showQueued = [&] { notes.ShowQueued(); };
  bool told = false;
  const Outcome outcome = session.Run(
      [&](Outcome ended, const std::string& text) {
        // A success is told once the tablet's return has been awaited.
        if (ended != Outcome::kBurnSuccess || !settings.confirm) {
          events.Outcome(label, ExitStatusOf(ended), text);
          told = true;
        }
        showQueued();
        notes.OnOutcome(ended);
      },
      showQueued);
  result.status = ExitStatusOf(outcome);
  result.text = window.LastStatus();
  if (dialog.m_productIndex >= 0 && (normalMode || dialog.m_productIndex == settings.bootloaderRow))
    result.row = dialog.m_productIndex;
  if (session.Confirmed()) {
    events.Restart(label, session.Confirmation());
    if (outcome == Outcome::kNotBack)
      result.text = OutcomeText(outcome);
    if (!told)
      events.Outcome(label, result.status, result.text);
  }
  if (outcome == Outcome::kTimeout || outcome == Outcome::kInterrupted ||
      (outcome == Outcome::kNotBack && !session.Confirmed())) {
    // An interrupt while the return was awaited is told by the restart's note.
    if (!session.Confirmed())
      events.Error(label, session.EndNote());
    result.text = OutcomeText(outcome);
  }
  return result;
}
