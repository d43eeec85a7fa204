#include "app/cli/pipeline/TabletPipeline.h"

#include "app/cli/ExitStatus.h"
#include "app/cli/pipeline/DeniedNodes.h"
#include "app/cli/pipeline/EventWindow.h"
#include "app/cli/pipeline/ReleasePolicy.h"
#include "app/cli/pipeline/SessionReporter.h"
#include "app/cli/pipeline/TabletNotes.h"
#include "app/cli/render/RunEvents.h"
#include "app/config/ProductConfig.h"
#include "app/config/ProductRowCheck.h"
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
  error.english = TabletNotes(given, false).ConfigProblem(outcome);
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
      return CheckRowOption(options, rows->size(),
                            [&events](const std::string& why) { events.Error("", why); });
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

int CheckProductRows(const FrontEndOptions& options, IRunEvents& events) {
  const std::string path = options.configPath.empty() ? DefaultConfigPath() : options.configPath;
  const std::vector<std::string> faults = ProductTableFaults(path);
  if (faults.empty())
    return 0;
  RunError error;
  error.text = text::kConfigIllFormed;
  error.status = exitstatus::kConfigIllFormed;
  error.file = path;
  for (const std::string& fault : faults) {
    error.english = fault;
    events.Failure(error);
    error.text = fault;  // the specified text once, then each fault in English
    error.english.clear();
  }
  events.Outcome("", error.status, OutcomeText(Outcome::kConfigIllFormed));
  return error.status;
}

int CheckRowOption(const FrontEndOptions& options, size_t rows,
                   const std::function<void(const std::string&)>& tell) {
  if (options.run.row <= 0 || static_cast<size_t>(options.run.row) <= rows)
    return 0;
  tell("--row " + std::to_string(options.run.row) + ": config.ini has " + std::to_string(rows) +
       (rows == 1 ? " row" : " rows"));
  return ExitStatusOf(Outcome::kUsage);
}

namespace {
// The outcome told after the update's end: an end before the dialog named one (no outcome in
// time, the time limit, an interrupt) or a tablet not seen back names itself, with where the
// tablet stands unless the restart's note says it.
void TellEnd(DialogSession& session, Outcome outcome, const std::string& label, IRunEvents& events,
             TabletResult* result) {
  if (session.Confirmed()) {
    events.Restart(label, session.Confirmation());
    if (outcome == Outcome::kNotBack)
      result->text = OutcomeText(outcome);
  }
  const bool endedEarly = outcome == Outcome::kTimeout || outcome == Outcome::kTimeLimit ||
                          outcome == Outcome::kInterrupted;
  if (endedEarly || (outcome == Outcome::kNotBack && !session.Confirmed())) {
    if (!session.Confirmed()) {
      RunError error;
      error.location = label;
      error.text = session.EndNote();
      error.status = result->status;
      events.Failure(error);
    }
    result->text = OutcomeText(outcome);
  }
  if (outcome == Outcome::kWrongRelease)
    result->text = session.OutcomeLine(outcome);
}
}  // namespace

namespace {
// The model and image of the row the session took; whether one was taken.
bool TellPlan(DialogSession& session, const std::string& label, IRunEvents& events) {
  const int row = session.RowTaken();
  if (row < 0 || static_cast<size_t>(row) >= session.Rows().size())
    return false;
  const ProductEntry& entry = session.Rows()[static_cast<size_t>(row)];
  TabletPlan plan;
  plan.model = VidPidUpper(entry.normalVid, entry.normalPid);
  plan.row = row;
  plan.imageRelease = session.ImageRelease();
  events.Plan(label, plan);
  return true;
}
}  // namespace

namespace {
// Before anything is sent: the configuration read, --row checked, the update pinned to the
// tablet's place and its releases compared. False when the update ends here (`result` says
// how, and its outcome was told).
bool ReadyToUpdate(DialogSession& session, SessionReporter& notes, const EventWindow& window,
                   const FrontEndOptions& options, const TabletIdentity& identity,
                   const TabletUpdateSettings& settings, IRunEvents& events,
                   const std::string& label, TabletResult* result) {
  const Outcome config = session.Init();
  if (config != Outcome::kNone) {
    result->status = ExitStatusOf(config);
    result->text = window.LastMessageBox();
    TellConfigProblem(events, label, config, settings.configPath, result->text);
    return false;
  }
  result->status = CheckRowOption(options, session.Rows().size(),
                                  [&](const std::string& why) { events.Error(label, why); });
  if (result->status != 0)
    return false;
  if (!identity.PinnedLocation().empty())
    session.PinLocation(identity.PinnedLocation());
  notes.SetListed(identity.listed, identity.tablet.serial);
  const ReleaseDecision& decision = identity.decision;
  result->imageRelease = decision.image;
  result->releaseBefore = decision.tablet;
  const Outcome refused = OutcomeBeforeUpdate(decision);
  if (refused == Outcome::kNone)
    return true;
  result->status = ExitStatusOf(refused);
  result->text = TextBeforeUpdate(decision);
  result->row = decision.row;
  result->serial = decision.serial;
  notes.RecordBeforeUpdate(decision, refused, result->text);
  events.Outcome(label, result->status, result->text);
  return false;
}

// What the session's end `outcome` leaves in `result`. `normalMode`: the tablet was found in
// normal mode (its row is known by it).
void KeepEnd(const DialogSession& session, const EventWindow& window, Outcome outcome,
             bool normalMode, const TabletUpdateSettings& settings, TabletResult* result) {
  result->status = ExitStatusOf(outcome);
  result->text = window.LastStatus();
  const int row = session.RowTaken();
  if (row >= 0 && (normalMode || row == settings.bootloaderRow))
    result->row = row;
  if (row >= 0)
    result->imageRelease = session.ImageRelease();
  result->serial = session.Serial();
  result->confirmed = session.Confirmed();
  result->restart = session.Confirmation();
  if (result->confirmed && result->restart.confirmed)
    result->releaseAfter = result->restart.release;
}
}  // namespace

TabletResult UpdateTablet(FrontEndSetup& setup, const FrontEndOptions& options,
                          const TabletIdentity& identity, const TabletUpdateSettings& settings,
                          IRunEvents& events, const std::string& label) {
  EventWindow window(events, label, !options.noProgress);
  // Made before the session, which it outlives: the link thread reports retransmissions to it
  // until the session has stopped the link.
  SessionReporter notes(setup, options, settings,
                        [&events, &label](const std::string& note) { events.Note(label, note); });
  DialogSession session(window, setup, settings);
  notes.Attach(session);
  TabletResult result;
  if (!ReadyToUpdate(session, notes, window, options, identity, settings, events, label, &result))
    return result;
  bool normalMode = false;
  bool planned = false;
  session.SetStatusListener([&](const std::string& text) {
    // The normal-mode search has picked this tablet: the release it leaves.
    if (text == text::kBootloaderMode) {
      normalMode = true;
      events.Found(label, session.View().KeptRelease(), session.View().KeptSerial());
    }
    // Its row is taken once it is found in normal mode, or else once its bootloader is reached.
    if (!planned && (text == text::kBootloaderMode || text == text::kBurning))
      planned = TellPlan(session, label, events);
    notes.OnStatus(text);
  });
  const auto showQueued = [&] { notes.ShowQueued(); };
  bool told = false;
  const Outcome outcome = session.Run(
      [&](Outcome ended, const std::string& text) {
        showQueued();
        notes.OnOutcome(ended);
        // A success is told once the tablet's return has been awaited.
        if (ended != Outcome::kBurnSuccess || !settings.confirm) {
          events.Outcome(label, ExitStatusOf(ended), text);
          told = true;
        }
      },
      showQueued);
  KeepEnd(session, window, outcome, normalMode, settings, &result);
  TellEnd(session, outcome, label, events, &result);
  if (!told)
    events.Outcome(label, result.status, result.text);
  result.buttonEnabled = window.IsItemEnabled(ctl::kOneKeyUpdate);
  return result;
}
