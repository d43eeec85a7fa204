#include "app/cli/runners/UpdateRun.h"

#include "app/cli/pipeline/ConsoleNotes.h"
#include "app/cli/pipeline/ReleasePolicy.h"
#include "app/cli/pipeline/SessionNotes.h"
#include "app/cli/pipeline/TabletIdentity.h"
#include "app/cli/pipeline/TabletSession.h"
#include "app/cli/pipeline/TabletUpdate.h"
#include "app/cli/render/ConsoleWindow.h"
#include "app/frontend/FrontEndSetup.h"

int RunConsoleUpdate(ConsoleWindow& window, FrontEndSetup& setup, const FrontEndOptions& options,
                     const RunInputs& inputs) {
  if (options.simulate.enabled)
    window.Note(ConsoleNotes::SimulatedRun(options.simulate));
  const TabletUpdateSettings settings = TabletSettingsFor(options, inputs);
  // Declared before the session, which it outlives.
  SessionNotes notes(setup, options, settings,
                     [&window](const std::string& note) { window.Note(note); });
  TabletSession session(window, setup, settings);
  notes.Attach(session);
  session.SetStatusListener([&](const std::string& text) { notes.OnStatus(text); });
  const auto showQueued = [&] { notes.ShowQueued(); };

  const Outcome config = session.Init();
  if (config != Outcome::kNone) {
    notes.ConfigProblem(config);
    window.ShowOutcomeLine(OutcomeText(config));
    return ExitStatusOf(config);
  }
  if (const int status = CheckRowOption(options, session.Rows().size(),
                                        [&window](const std::string& why) { window.Note(why); }))
    return status;
  // One tablet is updated: the one picked here, and no other is asked to restart.
  const TabletIdentity identity = PickOneTablet(setup.Backend(), options, session.Rows());
  if (!identity.PinnedLocation().empty())
    session.PinLocation(identity.PinnedLocation());
  notes.SetListed(identity.listed, identity.tablet.serial);
  // The releases are compared before anything is sent.
  const std::string releaseNote = ReleaseCheckNote(options);
  if (!releaseNote.empty())
    window.Note(releaseNote);
  const ReleaseDecision& decision = identity.decision;
  const Outcome refused = OutcomeBeforeUpdate(decision);
  if (refused != Outcome::kNone) {
    notes.RecordBeforeUpdate(decision, refused, TextBeforeUpdate(decision));
    window.ShowOutcomeLine(TextBeforeUpdate(decision));
    return ExitStatusOf(refused);
  }

  const Outcome outcome = session.Run(
      [&](Outcome ended, const std::string& text) {
        // A success is printed (in quiet mode) once the tablet is back.
        if (ended != Outcome::kBurnSuccess || !settings.confirm)
          window.PrintOutcome(text);
        showQueued();
        if (options.quiet && ended != Outcome::kBurnSuccess)
          window.Note(text);
        notes.OnOutcome(ended);
      },
      showQueued);
  const bool endedEarly = outcome == Outcome::kInterrupted || outcome == Outcome::kTimeout ||
                          outcome == Outcome::kTimeLimit;
  // An interrupt while the return was awaited is told by the restart's notes.
  if ((endedEarly || outcome == Outcome::kNotBack) && !session.Confirmed())
    window.Note(session.EndNote());
  if (session.Confirmed())
    notes.OnRestart(session.Confirmation());
  // The outcome is the last line on standard output.
  if (endedEarly || session.Confirmed())
    window.ShowOutcomeLine(session.OutcomeLine(outcome));
  return ExitStatusOf(outcome);
}
