/*
 * Runs that cover every tablet found: both load the product rows, search for the tablets present
 * and tell the refused interfaces as notes. The list shows each tablet with the plan an update
 * would follow; the update gives each tablet a thread and reduces the results to one status. Those
 * threads share the setup, the rows, the tablet list and `events` by reference, so what they call
 * on them must stand simultaneous use.
 */
#include "app/cli/runners/MultiTabletRun.h"

#include <thread>
#include <vector>

#include "app/cli/ExitStatus.h"
#include "app/cli/pipeline/ReleasePolicy.h"
#include "app/cli/pipeline/TabletIdentity.h"
#include "app/cli/pipeline/TabletPipeline.h"
#include "app/cli/render/RunEvents.h"
#include "app/dialog/StatusTexts.h"
#include "app/frontend/FrontEndSetup.h"

void NoteRefused(const std::vector<std::string>& refused, IRunEvents& events) {
  for (const std::string& why : refused)
    events.Note("", "not taken as a tablet's bootloader: " + why);
}

int RunTabletList(FrontEndSetup& setup, const FrontEndOptions& options, IRunEvents& events) {
  std::vector<ProductEntry> rows;
  if (const int status = LoadProductRows(options, events, &rows))
    return status;
  int shown = 0;
  std::vector<std::string> refused;
  const std::vector<PresentTablet> tablets = FindPresentTablets(setup.Backend(), rows, &refused);
  NoteRefused(refused, events);
  // A copy, because the plan fields are filled in below while IdentityOf still gets the unchanged
  // list.
  for (PresentTablet tablet : tablets) {
    if (!NamedByOptions(options, tablet))
      continue;
    // The decision is given all tablets present, including those that the options filter out of
    // the listing.
    const ReleaseDecision decision = IdentityOf(options, rows, tablet, tablets).decision;
    tablet.plan = PlanText(decision);
    tablet.planName = PlanName(decision.plan);
    tablet.imageRelease = decision.image;
    events.Tablet(tablet);
    // Rows are counted from 0 inside and from 1 for the user: row 0 sharing with rows 2 and 4 is
    // told as "1, 3 and 5".
    if (!tablet.sharedRows.empty()) {
      std::string rows = std::to_string(tablet.row + 1);
      for (size_t i = 0; i < tablet.sharedRows.size(); ++i)
        rows += (i + 1 == tablet.sharedRows.size() ? " and " : ", ") +
                std::to_string(tablet.sharedRows[i] + 1);
      events.Note(tablet.location, "in its bootloader, whose identity rows " + rows +
                                       " share: an update needs --row N to name its row");
    }
    ++shown;
  }
  // Reached too when tablets are present but the options name none of them, so the message repeats
  // the location and serial number asked for.
  if (shown == 0) {
    const std::string& location = options.run.location;
    const std::string& serial = options.run.history.serial;
    events.Error("", "no configured tablet present" +
                         (location.empty() ? std::string() : " at " + location) +
                         (serial.empty() ? std::string() : " with serial number " + serial));
    return exitstatus::kNoDevice;
  }
  return exitstatus::kSuccess;
}

int RunAllTablets(FrontEndSetup& setup, const FrontEndOptions& options, const RunInputs& inputs,
                  IRunEvents& events) {
  std::vector<ProductEntry> rows;
  if (const int status = LoadProductRows(options, events, &rows))
    return status;
  std::vector<std::string> refused;
  const std::vector<PresentTablet> tablets = FindPresentTablets(setup.Backend(), rows, &refused);
  NoteRefused(refused, events);
  if (tablets.empty()) {
    events.Error("", text::kNotSupported);
    // The run's outcome is the last line on standard output, here too.
    events.Finished(exitstatus::kNoDevice, 0, 0);
    return exitstatus::kNoDevice;
  }

  // Sized before any thread starts: each thread writes only its own element, which needs no lock
  // as long as the vector is not resized.
  std::vector<TabletResult> results(tablets.size());
  std::vector<std::thread> threads;
  threads.reserve(tablets.size());
  for (size_t i = 0; i < tablets.size(); ++i) {
    TabletUpdateSettings settings = TabletSettingsFor(options, inputs);
    // A tablet whose backend tells no location is found by its identity alone.
    settings.location.clear();
    // `settings` and `i` belong to this pass of the loop and must be copied. Everything else is
    // captured by reference and has to outlive the joins below.
    threads.emplace_back([&, settings, i] {
      const TabletIdentity identity = IdentityOf(options, rows, tablets[i], tablets);
      results[i] = UpdateTablet(setup, options, identity, settings, events, tablets[i].location);
    });
  }
  // All threads are joined before the results are read, so one tablet's failure does not cut the
  // others short. Leaving a thread unjoined would end the program when the vector is destroyed.
  for (std::thread& thread : threads)
    thread.join();

  int failed = 0;
  bool interrupted = false;
  // Summaries follow the order in which the tablets were found, not the order in which they
  // finished.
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
  // An interrupted tablet counts as failed too: of three tablets with one interrupted, the run
  // reports 3 and 1 with the interrupt's status.
  events.Finished(status, static_cast<int>(tablets.size()), failed);
  return status;
}
