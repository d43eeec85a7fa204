#include "app/cli/TabletUpdate.h"

#include "app/cli/ConsoleNotes.h"
#include "app/cli/DeniedNodes.h"
#include "app/cli/EventWindow.h"
#include "app/cli/ExitStatus.h"
#include "app/cli/RunEvents.h"
#include "app/config/ProductConfig.h"
#include "app/dialog/StatusTexts.h"
#include "app/frontend/FrontEndSetup.h"

namespace {
std::string ConfigPathOf(const std::string& given) {
  return given.empty() ? DefaultConfigPath() : given;
}

// A configuration that failed: its message box's text with the English line and the path, then
// the outcome, last.
void TellConfigProblem(IRunEvents& events, const std::string& location, Outcome outcome,
                       const std::string& given, const std::string& text) {
  RunError error;
  error.location = location;
  error.text = text;
  error.english = ConsoleNotes(given, false).ConfigProblem(outcome);
  error.status = ExitStatusOf(outcome);
  error.file = given.empty() ? DefaultConfigPath() : given;
  events.Failure(error);
  events.Outcome(location, error.status, OutcomeText(outcome));
}
}  // namespace

int LoadProductRows(const FrontEndOptions& options, IRunEvents& events,
                    std::vector<ProductEntry>* rows) {
  const std::string path = ConfigPathOf(options.configPath);
  switch (LoadProductTable(path, rows)) {
    case ConfigStatus::kOk:
      return 0;
    case ConfigStatus::kMissingFile:
      TellConfigProblem(events, "", Outcome::kConfigMissing, options.configPath,
                        text::kConfigMissing);
      return exitstatus::kConfigMissing;
    default:
      TellConfigProblem(events, "", Outcome::kConfigIllFormed, options.configPath,
                        text::kConfigIllFormed);
      return exitstatus::kConfigIllFormed;
  }
}

TabletResult UpdateTablet(FrontEndSetup& setup, const TabletUpdateSettings& settings, bool progress,
                          IRunEvents& events, const std::string& label) {
  EventWindow window(events, label, progress);
  // Declared before the session: the link thread reports retransmissions to it until the
  // session has stopped the link.
  ConsoleNotes notes(ConfigPathOf(settings.configPath), settings.quiet);
  notes.SetImageFile(settings.image);
  TabletSession session(window, setup, settings);
  CVarnBootLoaderDlg& dialog = session.Dialog();
  TabletResult result;
  const Outcome config = session.Init();
  if (config != Outcome::kNone) {
    result.status = ExitStatusOf(config);
    result.text = window.LastMessageBox();
    TellConfigProblem(events, label, config, settings.configPath, result.text);
    return result;
  }
  const auto tell = [&](const std::vector<std::string>& lines) {
    for (const std::string& note : lines)
      events.Note(label, note);
  };
  session.SetStatusListener([&](const std::string& text) {
    // The normal-mode search has picked this tablet: the release it leaves.
    if (text == text::kBootloaderMode)
      events.Found(label, dialog.m_link.m_hidPort.ReleaseNumber());
    tell(notes.OnStatus(dialog, text));
  });
  dialog.m_link.SetRetransmitObserver(
      [&notes](uint8_t command, uint16_t transmission, uint16_t total) {
        notes.OnRetransmit(command, transmission, total);
      });
  dialog.m_link.m_hidPort.SetNoteObserver(
      [&notes](const std::string& note) { notes.OnPortNote(note); });
  bool told = false;
  const Outcome outcome = session.Run(
      [&](Outcome ended, const std::string& text) {
        tell(notes.TakeQueued());
        tell(notes.OnOutcome(dialog, ended, DeniedNodes(setup.PlatformBackend())));
        // A success is told once the tablet's return has been awaited.
        if (ended != Outcome::kBurnSuccess || !settings.confirm) {
          events.Outcome(label, ExitStatusOf(ended), text);
          told = true;
        }
      },
      [&] { tell(notes.TakeQueued()); });
  result.status = ExitStatusOf(outcome);
  result.text = window.LastStatus();
  if (session.Confirmed()) {
    events.Restart(label, session.Confirmation());
    if (outcome == Outcome::kNotBack)
      result.text = OutcomeText(outcome);
  }
  if (outcome == Outcome::kTimeout || outcome == Outcome::kTimeLimit ||
      outcome == Outcome::kInterrupted) {
    // An interrupt while the return was awaited is told by the restart's note.
    if (!session.Confirmed()) {
      RunError error;
      error.location = label;
      error.text = session.EndNote();
      error.status = result.status;
      events.Failure(error);
    }
    result.text = OutcomeText(outcome);
  }
  if (!told)
    events.Outcome(label, result.status, result.text);
  return result;
}
