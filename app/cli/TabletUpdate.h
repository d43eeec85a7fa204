#pragma once
// One tablet's update on a console window layer: press OneKeyUpdate on an initialised dialog,
// pump its window until the update has an outcome, and give the exit status. Used for the one
// tablet of a plain run and for each tablet of --all, on that tablet's own thread.
#include <cstdint>
#include <functional>
#include <string>

#include "app/frontend/FrontEndOptions.h"
#include "hex/HexLineList.h"

class CVarnBootLoaderDlg;
class QueuedWindow;

struct TabletUpdateSettings {
  int64_t timeScale = 1;               // the simulation's speed-up (1 on real tablets)
  unsigned timeoutSeconds = 0;         // overall limit; 0: none beyond the quiet limit
  bool strict = false;                 // the "nonsupport" text ends the update (exit 16)
  std::string location;                // pin the port to this USB location; empty: any
  const HexLineList* image = nullptr;  // program these lines instead of the library's image
};

TabletUpdateSettings TabletSettingsFor(const FrontEndOptions& options);

// The exit status of a status text that ends an update (exitstatus::kNone for the texts on
// the way); under --strict the nonsupport text ends it too.
int TabletOutcomeStatus(const std::string& text, bool strict);

// Applies the location, the strict mode and the image of `settings` to a dialog before its
// OnInitDialog.
void ConfigureTabletDialog(CVarnBootLoaderDlg& dialog, const TabletUpdateSettings& settings);

// Marks one tablet as being erased or programmed (from "Burning..." to its outcome). While any
// tablet is, an interrupt is only recorded, so that every tablet's loop can stop its link and
// say where its tablet stands. Any thread.
class InterruptDeferral {
 public:
  ~InterruptDeferral() { Set(false); }
  void Set(bool busy);

 private:
  bool m_busy = false;
};

// Presses OneKeyUpdate and pumps until an outcome. `onOutcome` runs once the outcome is known
// (before RUN_APPLICATION is awaited); then the link is stopped. Returns the exit status
// (exitstatus::kTimeout, with `onOutcome` not called, when nothing happens for too long;
// exitstatus::kInterrupted after an interrupt, the link stopped at once). The caller sets
// `deferral` from the status texts (see InterruptDeferral). `onPump`, when given, runs on the
// window's thread after every message the pump hands over (e.g. to print queued notes).
int DriveTabletUpdate(QueuedWindow& window, CVarnBootLoaderDlg& dialog,
                      const TabletUpdateSettings& settings,
                      const std::function<void(int status, const std::string& text)>& onOutcome,
                      const std::function<void()>& onPump = nullptr);
