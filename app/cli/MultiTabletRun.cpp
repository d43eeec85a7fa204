/*
 * Runs the console program's work on one tablet, on all present tablets at once, or only lists
 * them. The list and the all-tablets run first load the product table and search the backend with
 * it; the single run leaves the search to its session. Updates go through UpdateTablet, which
 * drives a TabletSession and reports to the shared IRunEvents. With several tablets each gets its
 * own thread, so the events object must accept calls from many threads; the summaries and the
 * overall status follow once all threads have been joined.
 */
#include "app/cli/MultiTabletRun.h"

#include <memory>
#include <thread>
#include <vector>

#include "app/cli/EventWindow.h"
#include "app/cli/ExitStatus.h"
#include "app/cli/RunEvents.h"
#include "app/cli/TabletSession.h"
#include "app/config/ProductConfig.h"
#include "app/dialog/StatusTexts.h"
#include "app/frontend/FrontEndSetup.h"

namespace {
// Reads the product table as the dialog does. 0, or the exit status of the failure.
int LoadRows(const FrontEndOptions& options, IRunEvents& events, std::vector<ProductEntry>* rows) {
  const std::string path = options.configPath.empty() ? DefaultConfigPath() : options.configPath;
  // Callers test the result as a condition, so 0 has to mean success. Any status other than the
  // two named cases is reported as an ill-formed file.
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

struct TabletResult {
  int status = exitstatus::kNone;
  std::string text;
};

// One tablet's whole run on the calling thread: its own window layer, dialog, link and port.
TabletResult UpdateTablet(FrontEndSetup& setup, const TabletUpdateSettings& settings, bool progress,
                          IRunEvents& events, const std::string& label) {
  // The window must be declared before the session: the session keeps a reference to it and
  // detaches from it in its destructor, and locals are destroyed in reverse order.
  EventWindow window(events, label, progress);
  TabletSession session(window, setup, settings);
  TabletResult result;
  const Outcome config = session.Init();
  // Init returns kNone when the update can run. Otherwise Run is never entered, and the message
  // box text becomes the result.
  if (config != Outcome::kNone) {
    result.status = ExitStatusOf(config);
    result.text = window.LastMessageBox();
    return result;
  }
  // Set before Run, because the status it waits for appears while Run pumps the window.
  session.SetStatusListener([&](const std::string& text) {
    // The normal-mode search has picked this tablet: the release it leaves.
    if (text == text::kBootloaderMode)
      events.Found(label, session.Dialog().m_link.m_hidPort.ReleaseNumber());
  });
  const Outcome outcome = session.Run([&](Outcome ended, const std::string& text) {
    // A success is told once the tablet's return has been awaited.
    if (ended != Outcome::kBurnSuccess || !settings.confirm)
      events.Outcome(label, ExitStatusOf(ended), text);
  });
  result.status = ExitStatusOf(outcome);
  result.text = window.LastStatus();
  // Run awaited the tablet's return, so the outcome held back above is told now, after the restart
  // event. With kNotBack the text is replaced, since the status was read from the window, not
  // derived from this ending.
  if (session.Confirmed()) {
    events.Restart(label, session.Confirmation());
    if (outcome == Outcome::kNotBack)
      result.text = OutcomeText(outcome);
    events.Outcome(label, result.status, result.text);
  }
  // Run returns these two without calling the outcome callback, so the tablet's end is told as an
  // error with the session's note; the shorter outcome text goes into the summary.
  if (outcome == Outcome::kTimeout || outcome == Outcome::kInterrupted) {
    events.Error(label, session.EndNote());
    result.text = OutcomeText(outcome);
  }
  return result;
}
}  // namespace

int RunTabletList(FrontEndSetup& setup, const FrontEndOptions& options, IRunEvents& events) {
  std::vector<ProductEntry> rows;
  if (const int status = LoadRows(options, events, &rows))
    return status;
  int shown = 0;
  for (const PresentTablet& tablet : FindPresentTablets(setup.Backend(), rows)) {
    // An empty location option lists every tablet found; otherwise only an exact match is shown
    // and counted.
    if (!options.run.location.empty() && tablet.location != options.run.location)
      continue;
    events.Tablet(tablet);
    ++shown;
  }
  if (shown == 0) {
    events.Error("", options.run.location.empty()
                         ? "no configured tablet present"
                         : "no configured tablet present at " + options.run.location);
    return exitstatus::kNoDevice;
  }
  return exitstatus::kSuccess;
}

int RunAllTablets(FrontEndSetup& setup, const FrontEndOptions& options, const HexLineList* image,
                  IRunEvents& events) {
  std::vector<ProductEntry> rows;
  if (const int status = LoadRows(options, events, &rows))
    return status;
  const std::vector<PresentTablet> tablets = FindPresentTablets(setup.Backend(), rows);
  if (tablets.empty()) {
    events.Error("", text::kNotSupported);
    // The run's outcome is the last line on standard output, here too.
    events.Finished(exitstatus::kNoDevice, 0, 0);
    return exitstatus::kNoDevice;
  }

  // Sized in full before any thread starts: each thread writes only its own element, so no lock is
  // needed and no element moves. The elements are read only after the joins.
  std::vector<TabletResult> results(tablets.size());
  std::vector<std::thread> threads;
  threads.reserve(tablets.size());
  for (size_t i = 0; i < tablets.size(); ++i) {
    TabletUpdateSettings settings = TabletSettingsFor(options);
    // All sessions share these lines through the pointer; each copies them when its dialog asks
    // for the image.
    settings.image = image;
    // A tablet whose backend tells no location is found by its identity alone.
    settings.location = tablets[i].hasLocation ? tablets[i].location : std::string();
    // settings and i change with each pass of the loop, so the thread takes copies. Everything
    // else is captured by reference, which holds because the threads are joined before this
    // function returns.
    threads.emplace_back([&, settings, i] {
      results[i] = UpdateTablet(setup, settings, !options.noProgress, events, tablets[i].location);
    });
  }
  for (std::thread& thread : threads)
    thread.join();

  int failed = 0;
  bool interrupted = false;
  // Summaries come in the order the tablets were found, not the order they finished. An
  // interrupted tablet also counts as failed: with three tablets, one interrupted and two
  // successful, failed is 1 and the run's status is kInterrupted.
  for (size_t i = 0; i < tablets.size(); ++i) {
    if (results[i].status != exitstatus::kSuccess)
      ++failed;
    interrupted = interrupted || results[i].status == exitstatus::kInterrupted;
    events.Summary(tablets[i].location, results[i].status, results[i].text);
  }
  // An interrupt names itself; otherwise any failure makes the run's status 15.
  const int status = interrupted   ? exitstatus::kInterrupted
                     : failed == 0 ? exitstatus::kSuccess
                                   : exitstatus::kSomeTabletsFailed;
  events.Finished(status, static_cast<int>(tablets.size()), failed);
  return status;
}

// Updates a single tablet on the calling thread. The location option both pins the port and labels
// the events; when it is empty, any tablet may be picked. No summary or finished event is sent
// from here, only the status is returned.
int RunOneTablet(FrontEndSetup& setup, const FrontEndOptions& options, const HexLineList* image,
                 IRunEvents& events) {
  TabletUpdateSettings settings = TabletSettingsFor(options);
  settings.image = image;
  const TabletResult result =
      UpdateTablet(setup, settings, !options.noProgress, events, options.run.location);
  return result.status;
}
