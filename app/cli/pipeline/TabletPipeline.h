#pragma once
// One tablet's update with its events, as --all and --watch run it on a thread of each tablet's
// own, and the product table they read first.
#include <functional>
#include <string>
#include <vector>

#include "app/cli/ExitStatus.h"
#include "app/cli/pipeline/DialogSession.h"
#include "app/cli/pipeline/TabletIdentity.h"
#include "app/config/ProductEntry.h"
#include "app/frontend/FrontEndOptions.h"

class FrontEndSetup;
class IRunEvents;

// Reads the product table as the dialog does, and checks --row against it. 0, or the exit
// status of the failure (its error told to `events`).
int LoadProductRows(const FrontEndOptions& options, IRunEvents& events,
                    std::vector<ProductEntry>* rows);
// Checks every row of config.ini before any tablet is touched: a file that cannot be read, a
// row that is not six numbers naming two identities, ListNum beyond the rows present. 0, or
// the config-ill-formed status with each fault told to `events`. A missing file and a refused
// ListNum are left to the dialog's own messages.
int CheckProductRows(const FrontEndOptions& options, IRunEvents& events);
// --row N must name one of the table's `rows`: 0 when it does (or is not given), else the
// usage status, with why told to `tell`.
int CheckRowOption(const FrontEndOptions& options, size_t rows,
                   const std::function<void(const std::string&)>& tell);

struct TabletResult {
  int status = exitstatus::kNone;
  std::string text;  // the status text the update ended with
  // The row (0-based) the tablet was known to be, by a normal-mode sighting or a row given
  // for it; -1 when no row was taken, or only by its bootloader identity.
  int row = -1;
  // What else tells the tablet again: its USB serial number in normal mode (empty: unknown),
  // and its return when it was awaited.
  std::string serial;
  bool confirmed = false;
  RestartConfirmation restart;
  // The releases (bcdDevice; 0: unknown): the image's, the tablet's before the update (in
  // normal mode), and the one it came back with (once confirmed).
  uint16_t imageRelease = 0;
  uint16_t releaseBefore = 0;
  uint16_t releaseAfter = 0;
  // Whether the window's OneKeyUpdate button was enabled again at the end, as the dialog
  // leaves it after any outcome.
  bool buttonEnabled = false;
};

// One tablet's whole update on the calling thread, with its own window layer, dialog, link and
// port; its events and notes labelled with `label` (its location). `identity` is the tablet as
// the runner found it: the update is pinned to its location and follows its plan.
TabletResult UpdateTablet(FrontEndSetup& setup, const FrontEndOptions& options,
                          const TabletIdentity& identity, const TabletUpdateSettings& settings,
                          IRunEvents& events, const std::string& label);
