#pragma once
// One tablet's session of the console program, the same for the plain run and for each tablet
// of --all and --json: the dialog on a console window layer, set up from the options; its
// configuration step; OneKeyUpdate pressed and the window pumped until the dialog names the
// update's outcome; interrupts deferred while the tablet is erased or programmed; and the
// note after an interrupt or when nothing happens in time.
#include <cstdint>
#include <functional>
#include <string>

#include "app/cli/RestartConfirmation.h"
#include "app/dialog/Outcomes.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "app/frontend/FrontEndOptions.h"
#include "hex/HexLineList.h"

class FrontEndSetup;
class IHidBackend;
class TabletWindow;

struct TabletUpdateSettings {
  int64_t timeScale = 1;               // the simulation's speed-up (1 on real tablets)
  unsigned timeoutSeconds = 0;         // overall limit; 0: none beyond the quiet limit
  bool strict = false;                 // the "nonsupport" text ends the update (exit 16)
  std::string location;                // pin the port to this USB location; empty: any
  const HexLineList* image = nullptr;  // program these lines instead of the library's image
  bool confirm = true;                 // success only once the tablet is back in normal mode
  // After the RUN_APPLICATION of a failed verification too, await the tablet's return (its
  // outcome stays): --watch must know where each tablet stands once its update has ended.
  bool followRestart = false;
};

TabletUpdateSettings TabletSettingsFor(const FrontEndOptions& options);

// Marks one tablet as being erased or programmed (from "Burning..." to its outcome). While any
// tablet is, an interrupt is only recorded, so that every tablet's loop can stop its link and
// say where its tablet stands. Any thread.
class InterruptDeferral {
 public:
  ~InterruptDeferral() { Set(false); }
  void Set(bool busy);
  bool Busy() const { return m_busy; }

 private:
  bool m_busy = false;
};

class TabletSession {
 public:
  // The window and the setup outlive the session. Runs on the window's owning thread.
  TabletSession(TabletWindow& window, FrontEndSetup& setup, const TabletUpdateSettings& settings);
  ~TabletSession();  // detaches the dialog from the window
  TabletSession(const TabletSession&) = delete;
  TabletSession& operator=(const TabletSession&) = delete;

  CVarnBootLoaderDlg& Dialog() { return m_dialog; }
  // Called with each new status text, after the session has taken note of it.
  void SetStatusListener(std::function<void(const std::string&)> listener) {
    m_listener = std::move(listener);
  }

  // Reads config.ini (the dialog's initialisation). Outcome::kNone when the update can run;
  // else kConfigMissing or kConfigIllFormed, its message box shown.
  Outcome Init();

  // Presses OneKeyUpdate and pumps until the dialog names the outcome. `onOutcome` runs once it
  // is known (before RUN_APPLICATION is awaited); then the link is stopped. Returns the
  // dialog's outcome, or kTimeout when nothing happens for too long or kInterrupted after an
  // interrupt (the link stopped at once, `onOutcome` not called; EndNote says what it means).
  // After "Burn success." (unless settings.confirm is off) the tablet's return in normal mode
  // is awaited (Confirmation()); kNotBack when it does not come back. With
  // settings.followRestart it is awaited after any RUN_APPLICATION.
  // `onPump`, when given, runs after every message the pump hands over (queued notes).
  Outcome Run(const std::function<void(Outcome outcome, const std::string& text)>& onOutcome,
              const std::function<void()>& onPump = nullptr);
  // What to tell the user after Run returned kTimeout or kInterrupted.
  std::string EndNote() const { return m_endNote; }
  // Whether the restart was awaited, and how it went.
  bool Confirmed() const { return m_confirmed; }
  const RestartConfirmation& Confirmation() const { return m_confirmation; }
  // The USB serial number of the normal-mode tablet the update began with; empty when unknown
  // (the tablet was found in its bootloader, or the system tells none).
  const std::string& Serial() const { return m_serial; }
  // Whether the device under the bootloader identity has answered as a bootloader.
  bool BootloaderAnswered() const { return m_bootloaderAnswered; }

 private:
  void OnStatus(const std::string& text);

  TabletWindow& m_window;
  IHidBackend& m_backend;
  CVarnBootLoaderDlg m_dialog;
  TabletUpdateSettings m_settings;
  InterruptDeferral m_deferral;
  std::function<void(const std::string&)> m_listener;
  std::string m_endNote;
  bool m_bootloaderAnswered = false;
  std::string m_serial;  // of the normal-mode tablet asked to restart; empty when unknown
  bool m_confirmed = false;
  RestartConfirmation m_confirmation;
};
