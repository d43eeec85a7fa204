#pragma once
// After "Burn success." and its RUN_APPLICATION: waits, bounded, for the bootloader to leave the
// bus and the tablet to come back in normal mode at the same location (by identity where the
// system tells no location). A bootloader still there gets RUN_APPLICATION again, at most twice
// more: the flash was verified, so this starts the same firmware.
#include <chrono>
#include <cstdint>
#include <string>

class CVarnBootLoaderDlg;
class IHidBackend;
class QueuedWindow;

struct RestartTiming {
  // How long the bootloader may stay on the bus after RUN_APPLICATION before it is sent again.
  std::chrono::milliseconds leave{1000};
  // How long the tablet may take to come back in normal mode after RUN_APPLICATION.
  std::chrono::milliseconds back{5000};
  static constexpr int kMaxRunApplications = 3;  // the first and at most two more
  // The longest wait for a RUN_APPLICATION frame's write to end before the link stops (a
  // stop's wake cancels a write still pending; Windows gives one up after a second).
  static constexpr std::chrono::milliseconds kWriteWait{3000};

  // The limits above for a simulation `timeScale` times faster; never below what a busy
  // machine needs to notice a device that comes or goes.
  static RestartTiming Scaled(int64_t timeScale);
};

struct RestartConfirmation {
  bool confirmed = false;
  int runApplications = 1;           // RUN_APPLICATION frames written in all
  int unwrittenRunApplications = 0;  // those whose write failed or did not end in time
  // Where the tablet was awaited: its USB location, empty when the system tells none.
  std::string location;
  uint16_t release = 0;  // the release number the tablet came back with
  // When not confirmed: where the tablet stands.
  std::string note;
  bool interrupted = false;  // an interrupt ended the wait
  // The awaited tablet's USB serial number (empty: unknown; once confirmed, the one the
  // returned tablet was listed with), and whether another tablet of the same model, with
  // another serial number, was found at the location instead.
  std::string serial;
  bool anotherTablet = false;
  std::string otherSerial;
};

// Runs on the window's thread with the dialog's link stopped, after the update's
// RUN_APPLICATION, and the dialog detached from the window (its handlers would reconnect to a
// bootloader that comes or goes and write their status over the outcome); pumps the window
// meanwhile. `location`: the bootloader's USB location, as read while it was present (empty:
// none known). `verified`: the flash passed its verification; only then is RUN_APPLICATION
// sent again. `runWritten`: the update's RUN_APPLICATION was written; when it was not, a
// verified tablet gets the next one at once. An interrupt recorded meanwhile ends the wait.
// `serial`: the USB serial number of the tablet that was updated, as listed in normal mode
// (empty: unknown). A normal-mode tablet that shows another serial number is another tablet:
// it ends the wait, unconfirmed. Without serial numbers on both sides any tablet of the row at
// the location is taken as the awaited one. `station`: the note of a tablet not seen back tells
// a station's operator what to do (NextStep).
RestartConfirmation ConfirmRestart(QueuedWindow& window, CVarnBootLoaderDlg& dialog,
                                   IHidBackend& backend, const std::string& location,
                                   const RestartTiming& timing, bool verified = true,
                                   bool runWritten = true,
                                   const std::string& serial = std::string(), bool station = false);

// "1A2B:3C01" for a USB vendor and product ID, as the notes name a model.
std::string VidPidUpper(int32_t vid, int32_t pid);
// "1.02" for the release number (bcdDevice) 0x0102.
std::string ReleaseText(uint16_t release);
