#pragma once
// One tablet's session of the console program, the same for the plain run and for each tablet
// of --all and --json: the dialog on a console window layer, set up from the options; its
// configuration step; OneKeyUpdate pressed and the window pumped until the dialog names the
// update's outcome; interrupts deferred while the tablet is erased or programmed; and the
// note after an interrupt or when nothing happens in time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/cli/history/RunHistory.h"
#include "app/cli/pipeline/ArrivalWait.h"
#include "app/cli/pipeline/DialogView.h"
#include "app/cli/pipeline/RestartConfirmation.h"
#include "app/dialog/Outcomes.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "app/frontend/FrontEndOptions.h"
#include "hex/HexLineList.h"

class FrontEndSetup;
class IHidBackend;
class EventWindow;

struct TabletUpdateSettings {
  int64_t timeScale = 1;               // the simulation's speed-up (1 on real tablets)
  unsigned timeoutSeconds = 0;         // the user's limit (time-limit); 0: none
  bool strict = false;                 // the "nonsupport" text ends the update (exit 16)
  std::string location;                // pin the port to this USB location; empty: any
  const HexLineList* image = nullptr;  // program these lines instead of the library's image
  RunImageFile imageFile;              // their file's path and SHA-256, for the record
  RunHistory* history = nullptr;       // where the tablet's record goes; null: none
  bool confirm = true;                 // success only once the tablet is back in normal mode
  // After the RUN_APPLICATION of a failed verification too, await the tablet's return (its
  // outcome stays): --watch must know where each tablet stands once its update has ended.
  bool followRestart = false;
  // A station's tablet: the notes tell its operator to plug it in again (NextStep).
  bool station = false;
  // The row (0-based) a tablet found in its bootloader is taken as (--row, or the row a
  // station saw at this location in normal mode); -1: its bootloader identity must belong to
  // one row alone, else the tablet is left alone (Outcome::kAmbiguousBootloader).
  int bootloaderRow = -1;
  // How long the bootloader is awaited after the restart request (--arrival-wait), seconds.
  unsigned arrivalWaitSeconds = ConsoleRunOptions().arrivalWait;
  std::string configPath;  // as given (--config); empty: the default place
  bool quiet = false;      // only the notes about a failure
  // The release an image file's firmware reports (--image-release; 0: unknown, not checked);
  // the library's images tell their own.
  uint16_t imageFileRelease = 0;
};

// The settings of one tablet's update of a run with `inputs`.
TabletUpdateSettings TabletSettingsFor(const FrontEndOptions& options, const RunInputs& inputs);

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

class DialogSession {
 public:
  // The window and the setup outlive the session. Runs on the window's owning thread.
  DialogSession(EventWindow& window, FrontEndSetup& setup, const TabletUpdateSettings& settings);
  ~DialogSession();  // detaches the dialog from the window
  DialogSession(const DialogSession&) = delete;
  DialogSession& operator=(const DialogSession&) = delete;

  // What the notes read of the dialog, by name.
  DialogView View() const { return DialogView(m_dialog); }
  // Told each retransmission of the link, and each note of the port (what it passed over, what
  // the device refused). Set before Run.
  void SetRetransmitObserver(CBootLink::RetransmitObserver observer) {
    m_dialog.m_link.SetRetransmitObserver(std::move(observer));
  }
  void SetPortNoteObserver(CHidPort::NoteObserver observer) {
    m_dialog.m_link.m_hidPort.SetNoteObserver(std::move(observer));
  }
  // Called with each new status text, after the session has taken note of it.
  void SetStatusListener(std::function<void(const std::string&)> listener) {
    m_listener = std::move(listener);
  }

  // Reads config.ini (the dialog's initialisation). Outcome::kNone when the update can run;
  // else kConfigMissing or kConfigIllFormed, its message box shown.
  Outcome Init();
  // Pins the update to the tablet at `location` (empty: anywhere), before Run.
  void PinLocation(const std::string& location);
  // The product table config.ini gave (after Init), and the row the update took (-1: none).
  const std::vector<ProductEntry>& Rows() const { return m_dialog.m_products; }
  int RowTaken() const;

  // Presses OneKeyUpdate and pumps until the dialog names the outcome; the write of the
  // RUN_APPLICATION that follows it is awaited; `onOutcome` runs then, and the link is
  // stopped. Returns the dialog's outcome; or, with the link stopped at once and `onOutcome`
  // not called (EndNote says where the tablet stands): kInterrupted after an interrupt,
  // whenever it came (the search stops too), kTimeLimit once settings.timeoutSeconds have
  // passed, kTimeout when nothing happens for too long.
  // After "Burn success." (unless settings.confirm is off) the tablet's return in normal mode
  // is awaited (Confirmation()); kNotBack when it does not come back, kWrongRelease when it
  // comes back with another release than its image's (OutcomeLine() says which). With
  // settings.followRestart it is awaited after any RUN_APPLICATION. With settings.confirm
  // off, kNotBack too when "Burn success."'s RUN_APPLICATION could not be written (EndNote
  // says so).
  // `onPump`, when given, runs after every message the pump hands over (queued notes).
  Outcome Run(const std::function<void(Outcome outcome, const std::string& text)>& onOutcome,
              const std::function<void()>& onPump = nullptr);
  // What to tell the user after Run returned kTimeout, kTimeLimit or kInterrupted, or kNotBack
  // without the confirmation (empty otherwise).
  std::string EndNote() const { return m_endNote; }
  // The line that tells Run's outcome `outcome`: the outcome's text, or the releases of a
  // tablet back with another release than its image's.
  std::string OutcomeLine(Outcome outcome) const;
  // The image's release for the row taken (0: unknown).
  uint16_t ImageRelease() const;
  // Where the update stood when an interrupt ended it ("during PROGRAM_FLASH", "while its
  // return was awaited (the flash was verified)"); empty unless Run returned kInterrupted.
  const std::string& InterruptedStage() const { return m_interruptedStage; }
  // Whether the restart was awaited, and how it went.
  bool Confirmed() const { return m_confirmed; }
  const RestartConfirmation& Confirmation() const { return m_confirmation; }
  // The USB serial number of the normal-mode tablet the update began with; empty when unknown
  // (the tablet was found in its bootloader, or the system tells none).
  const std::string& Serial() const { return m_serial; }
  // Whether the device under the bootloader identity has answered as a bootloader.
  bool BootloaderAnswered() const { return m_bootloaderAnswered; }

  // Told once, when Run's outcome is final and before either runner prints it (the history's
  // record is written there). A failed verification whose return is awaited is told before the
  // return, as its outcome is printed then.
  void SetEndObserver(std::function<void(Outcome outcome)> observer) {
    m_endObserver = std::move(observer);
  }
  // Milliseconds of the erase (ERASE_FLASH until PROGRAM_FLASH), of the programming (until
  // READ_CRC or the end) and of the whole update (the button's press until the outcome is
  // final); -1 where that stage was not reached.
  struct StageTimes {
    int64_t eraseMs = -1;
    int64_t programMs = -1;
    int64_t updateMs = -1;
  };
  StageTimes Times() const;
  // The tablet's location as the session knew it at its end; empty when unknown.
  const std::string& Location() const { return m_location; }

 private:
  void OnStatus(const std::string& text);
  // Ends the run early: stops the link and keeps the note `why` + where the tablet stands.
  Outcome EndEarly(Outcome outcome, const std::string& why);
  // Pumps the window until the dialog names the outcome: Outcome::kNone then; or, having ended
  // the run early, kInterrupted, kTimeLimit (past `overall`) or kTimeout.
  Outcome PumpUntilOutcome(std::chrono::steady_clock::time_point overall,
                           const std::function<void()>& onPump);
  // Awaits the end of the write of the RUN_APPLICATION the dialog armed; whether it was
  // written. Without the confirmation a verified tablet not sent it is not back (`ended`).
  bool AwaitRunApplicationWrite(Outcome* ended);
  // Awaits the tablet's return after its RUN_APPLICATION; the outcome that ends the run.
  Outcome AwaitReturn(Outcome ended, const std::string& location, bool runWritten);
  // Notes when the erase, the programming and the verification began (after every message).
  void NoteStage();
  // Tells the end observer, once.
  void Ended(Outcome outcome);

  EventWindow& m_window;
  IHidBackend& m_backend;
  ArrivalWait m_arrivalWait;  // the connection loop's pauses
  CVarnBootLoaderDlg m_dialog;
  TabletUpdateSettings m_settings;
  InterruptDeferral m_deferral;
  uint8_t m_stageCommand = 0;  // the link's command at the last look, and its total
  int32_t m_stageTotal = 0;
  std::function<void(const std::string&)> m_listener;
  std::string m_endNote;
  std::string m_wrongRelease;  // the line of a tablet back with another release; else empty
  std::string m_interruptedStage;
  bool m_bootloaderAnswered = false;
  bool m_restartAsked = false;       // the normal-mode search asked a tablet to restart
  bool m_bootloaderReached = false;  // the connection loop reached the bootloader
  std::string m_serial;  // of the normal-mode tablet asked to restart; empty when unknown
  bool m_confirmed = false;
  RestartConfirmation m_confirmation;
  std::function<void(Outcome)> m_endObserver;
  bool m_endTold = false;
  std::string m_location;
  using Clock = std::chrono::steady_clock;
  Clock::time_point m_pressedAt{};  // epoch: not pressed
  Clock::time_point m_eraseAt{};    // epoch: not reached
  Clock::time_point m_programAt{};
  Clock::time_point m_verifyAt{};
  Clock::time_point m_endedAt{};
};
