#pragma once
// One tablet's update with its events, as --all and --watch run it on a thread of each tablet's
// own, and the product table they read first.
#include <string>
#include <vector>

#include "app/cli/ExitStatus.h"
#include "app/cli/TabletSession.h"
#include "app/config/ProductEntry.h"
#include "app/frontend/FrontEndOptions.h"

class FrontEndSetup;
class IRunEvents;

// Reads the product table as the dialog does. 0, or the exit status of the failure (its error
// told to `events`).
int LoadProductRows(const FrontEndOptions& options, IRunEvents& events,
                    std::vector<ProductEntry>* rows);

struct TabletResult {
  int status = exitstatus::kNone;
  std::string text;  // the status text the update ended with
  // What tells the tablet again: the config.ini row it was updated as (-1: unknown), its USB
  // serial number in normal mode (empty: unknown), and its return when it was awaited.
  int row = -1;
  std::string serial;
  bool confirmed = false;
  RestartConfirmation restart;
};

// One tablet's whole update on the calling thread, with its own window layer, dialog, link and
// port; its events labelled with `label` (its location).
TabletResult UpdateTablet(FrontEndSetup& setup, const TabletUpdateSettings& settings, bool progress,
                          IRunEvents& events, const std::string& label);
