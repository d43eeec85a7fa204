#include "app/cli/runners/ConsoleProgram.h"

#include <cstdio>
#include <memory>

#include "app/cli/ExitStatus.h"
#include "app/cli/dashboard/StationDashboard.h"
#include "app/cli/history/RunHistory.h"
#include "app/cli/pipeline/DialogSession.h"
#include "app/cli/pipeline/ReleasePolicy.h"
#include "app/cli/pipeline/TabletNotes.h"
#include "app/cli/pipeline/TabletPipeline.h"
#include "app/cli/render/BarScreen.h"
#include "app/cli/render/DebugLines.h"
#include "app/cli/render/JsonEvents.h"
#include "app/cli/render/LabelledText.h"
#include "app/cli/render/OutputWrite.h"
#include "app/cli/render/PlainRunText.h"
#include "app/cli/runners/MultiTabletRun.h"
#include "app/cli/runners/OneTabletRun.h"
#include "app/cli/runners/RunStartChecks.h"
#include "app/cli/runners/TabletStation.h"
#include "app/cli/terminal/Terminal.h"
#include "app/frontend/FrontEndSetup.h"
#include "base/DebugOutput.h"
#include "base/Sha256.h"
#include "hex/ImageFile.h"

namespace {
constexpr char kHistoryNotWritten[] = "the history file cannot be written";

std::unique_ptr<IRunEvents> MakeEvents(const FrontEndOptions& options, BarScreen* bars) {
  const ConsoleRunOptions& run = options.run;
  if (run.json)
    return std::make_unique<JsonEvents>(options.quiet, !options.noProgress);
  if (!run.list && !run.all && !run.watch)
    return std::make_unique<PlainRunText>(options.quiet, !options.noProgress, stdout, stderr, bars);
  return std::make_unique<LabelledText>(options.quiet, !options.noProgress, stdout, stderr, bars);
}

// Bars on standard error where it is a terminal, unless what reads standard output from a
// pipe may show it on the same terminal; lines otherwise, and never with --json.
std::unique_ptr<BarScreen> MakeBarScreen(const FrontEndOptions& options) {
  if (options.run.json || options.quiet || options.noProgress ||
      options.progressMode == ProgressMode::kLines)
    return nullptr;
  const bool terminal = StderrIsTerminal();
  if (options.progressMode == ProgressMode::kAuto && (!terminal || StdoutIsPipe()))
    return nullptr;
  const bool cursorMoves = terminal ? EnableCursorMovement() : true;
  return std::make_unique<BarScreen>(
      stderr, cursorMoves, [terminal] { return terminal ? StderrTerminalSize() : TerminalSize(); });
}

int RunTablets(FrontEndSetup& setup, const FrontEndOptions& options, const RunInputs& inputs,
               IRunEvents& events) {
  const ConsoleRunOptions& run = options.run;
  if (options.simulate.enabled)
    events.Note("", TabletNotes::SimulatedRun(options.simulate));
  if (!run.list && !ReleaseCheckNote(options).empty())
    events.Note("", ReleaseCheckNote(options));
  if (run.list)
    return RunTabletList(setup, options, events);
  if (run.all)
    return RunAllTablets(setup, options, inputs, events);
  if (run.watch)
    return RunTabletStation(setup, options, inputs, events);
  return RunOneTablet(setup, options, inputs, events);
}

int RunChosen(FrontEndSetup& setup, const FrontEndOptions& options, IRunEvents& events) {
  const ConsoleRunOptions& run = options.run;
  // The whole image file is checked before any tablet is touched.
  HexLineList image;
  RunInputs inputs;
  if (!run.imageFile.empty()) {
    RunError error;
    std::string fileText;
    if (!LoadImageFile(run.imageFile, &image, &error.text, &fileText)) {
      error.status = exitstatus::kNoImage;
      error.file = run.imageFile;
      events.Failure(error);
      events.Outcome("", error.status, OutcomeText(Outcome::kNoImage));
      return exitstatus::kNoImage;
    }
    inputs.image = &image;
    inputs.imageFile.path = run.imageFile;
    std::string why;
    if (!Sha256Hex(fileText, &inputs.imageFile.sha256, &why))
      inputs.imageFile.sha256.clear();
  }
  // So is every row of config.ini.
  if (const int config = CheckProductRows(options, events); config != 0)
    return config;
  if (run.list)
    return RunTablets(setup, options, inputs, events);

  // An update: the image is the one pinned, and its record can be written.
  if (const int pin = CheckImagePin(options, inputs.imageFile.sha256, events); pin != 0)
    return pin;
  RunHistory history;
  const bool recorded = !run.history.none;
  if (recorded) {
    if (const int opened = OpenRunHistory(options, &history, events); opened != 0) {
      events.Outcome("", opened, kHistoryNotWritten);
      return opened;
    }
  }
  inputs.history = recorded ? &history : nullptr;
  const int status = RunTablets(setup, options, inputs, events);
  if (!history.Failed())
    return status;
  // As with the trace: the run went on; an update that succeeded ends with the file's status.
  RunError error;
  error.text = "a record could not be written to the history file " + history.Path() +
               " (each tablet's note says which)";
  error.status = exitstatus::kCannotCreate;
  error.file = history.Path();
  events.Failure(error);
  if (status != exitstatus::kSuccess)
    return status;
  events.Outcome("", exitstatus::kCannotCreate, kHistoryNotWritten);
  return exitstatus::kCannotCreate;
}
}  // namespace

int RunConsoleProgram(FrontEndSetup& setup, const FrontEndOptions& options) {
  // An interrupt is only recorded, whenever it comes: each step that waits looks for it and
  // ends with its status and a note on where the tablet stands. A second one ends the program
  // at once.
  InterruptDeferral wholeRun;
  wholeRun.Set(true);
  const std::unique_ptr<BarScreen> bars = MakeBarScreen(options);
  // --verbose lines are printed above the bars while they are drawn.
  SetDebugOutputOnStderr(options.verbose, &VerboseLineAroundBars, bars.get());
  struct BarsGone {
    bool verbose;
    ~BarsGone() { SetDebugOutputOnStderr(verbose, &VerboseLineAroundBars, nullptr); }
  } barsGone{options.verbose};
  std::unique_ptr<StationDashboard> dashboard;  // outlives the events that feed it
  std::unique_ptr<IRunEvents> events = MakeEvents(options, bars.get());
  if (const int refused = StartStationDashboard(options, &events, &dashboard); refused != 0)
    return refused;

  // Output lost on the way (a full disk) is told once the tablets are done with.
  const int status = StatusWithOutputChecked(RunChosen(setup, options, *events), *events);

  // A trace that could not be written does not stop the update; once it has ended, the run's
  // status says so where the update itself succeeded.
  const std::string traceFailure = setup.TraceFailure();
  if (traceFailure.empty())
    return status;
  RunError error;
  error.text = traceFailure;
  error.status = exitstatus::kCannotCreate;
  error.file = options.traceFile;
  events->Failure(error);
  if (status != exitstatus::kSuccess)
    return status;
  events->Outcome("", exitstatus::kCannotCreate, OutcomeText(Outcome::kCannotCreate));
  return exitstatus::kCannotCreate;
}

int RefuseConsoleRun(const FrontEndOptions& options, const std::string& why, int status,
                     const std::string& outcomeText) {
  const std::unique_ptr<IRunEvents> events = MakeEvents(options, nullptr);
  RunError error;
  error.text = why;
  error.status = status;
  events->Failure(error);
  events->Outcome("", status, outcomeText);
  return status;
}
