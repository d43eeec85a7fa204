#include "app/cli/UpdateRun.h"

#include "app/cli/ConsoleNotes.h"
#include "app/cli/ConsoleWindow.h"
#include "app/cli/DeniedNodes.h"
#include "app/cli/TabletSession.h"
#include "app/config/ProductConfig.h"
#include "app/frontend/FrontEndSetup.h"

int RunConsoleUpdate(ConsoleWindow& window, FrontEndSetup& setup, const FrontEndOptions& options,
                     const HexLineList* image) {
  if (options.simulate.enabled)
    window.Note(ConsoleNotes::SimulatedRun(options.simulate));
  // Declared before the session: the link thread reports retransmissions to it until the
  // session has stopped the link.
  ConsoleNotes notes(options.configPath.empty() ? DefaultConfigPath() : options.configPath,
                     options.quiet);
  notes.SetImageFile(image);
  TabletUpdateSettings settings = TabletSettingsFor(options);
  settings.image = image;
  TabletSession session(window, setup, settings);
  CVarnBootLoaderDlg& dialog = session.Dialog();
  session.SetStatusListener([&](const std::string& text) {
    for (const std::string& note : notes.OnStatus(dialog, text))
      window.Note(note);
  });
  dialog.m_link.SetRetransmitObserver(
      [&notes](uint8_t command, uint16_t transmission, uint16_t total) {
        notes.OnRetransmit(command, transmission, total);
      });
  dialog.m_link.m_hidPort.SetNoteObserver(
      [&notes](const std::string& note) { notes.OnPortNote(note); });
  const auto showQueued = [&] {
    for (const std::string& note : notes.TakeQueued())
      window.Note(note);
  };

  const Outcome config = session.Init();
  if (config != Outcome::kNone) {
    window.Note(notes.ConfigProblem(config));
    window.ShowOutcomeLine(OutcomeText(config));
    return ExitStatusOf(config);
  }

  const Outcome outcome = session.Run(
      [&](Outcome ended, const std::string& text) {
        // A success is printed (in quiet mode) once the tablet is back.
        if (ended != Outcome::kBurnSuccess || !settings.confirm)
          window.PrintOutcome(text);
        showQueued();
        if (options.quiet && ended != Outcome::kBurnSuccess)
          window.Note(text);
        for (const std::string& note :
             notes.OnOutcome(dialog, ended, DeniedNodes(setup.PlatformBackend()))) {
          window.Note(note);
        }
      },
      showQueued);
  const bool endedEarly = outcome == Outcome::kInterrupted || outcome == Outcome::kTimeout ||
                          outcome == Outcome::kTimeLimit;
  // An interrupt while the return was awaited is told by the restart's notes.
  if (endedEarly && !session.Confirmed())
    window.Note(session.EndNote());
  if (session.Confirmed()) {
    for (const std::string& note : notes.OnRestart(session.Confirmation()))
      window.Note(note);
  }
  // The outcome is the last line on standard output.
  if (endedEarly || session.Confirmed())
    window.ShowOutcomeLine(OutcomeText(outcome));
  return ExitStatusOf(outcome);
}
