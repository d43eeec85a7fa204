#pragma once
// What a console user needs beside the status texts, written on standard error: the tablet
// found, the image, each retransmission, and after a failure where the tablet stands and what
// to do. The status texts themselves stay those of the window.
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/cli/pipeline/DialogView.h"
#include "app/cli/pipeline/RestartConfirmation.h"
#include "app/dialog/Outcomes.h"
#include "app/frontend/FrontEndOptions.h"
#include "hex/HexLineList.h"

// The note of a tablet seen back in normal mode after its update: where, with which release,
// and the release it had before when it was found in normal mode (`releaseBefore`, else
// unknown).
std::string BackInNormalModeNote(const RestartConfirmation& how, bool foundInNormalMode,
                                 uint16_t releaseBefore);

class TabletNotes {
 public:
  // `quiet`: only the notes about a failure. The dialog is passed to each call: the notes
  // outlive it (the link thread may still report while the dialog goes).
  TabletNotes(std::string configPath, bool quiet);

  // The first line of a run on the simulated tablet.
  static std::string SimulatedRun(const SimulateOptions& simulate);
  // The English line beside a configuration message box (kConfigMissing, kConfigIllFormed).
  std::string ConfigProblem(Outcome outcome) const;

  // The lines of an image file programmed instead of the library's image; null for none.
  // The --image file's lines (null: the library's images) and their file's SHA-256.
  void SetImageFile(const HexLineList* image, const std::string& sha256) {
    m_imageFile = image;
    m_imageFileSha256 = sha256;
  }
  // The row (0-based) a tablet found in its bootloader is taken as, and why ("--row"); -1:
  // none, such a tablet must name its row by its bootloader identity.
  void SetBootloaderRow(int row, std::string why) {
    m_bootloaderRow = row;
    m_bootloaderRowWhy = std::move(why);
  }

  // Whether the routine notes (the tablet and its bootloader found, the image) carry every
  // detail: device and config.ini paths, the image's range, hash and left-out data (--verbose,
  // and the JSON events, which keep everything). Otherwise they say what an operator follows;
  // what is unusual (an image file's left-out data, a refusal, a retry) is said in full always.
  void SetDetailed(bool detailed) { m_detailed = detailed; }

  // Whether the notes speak to a station's operator, whose next step is to plug the tablet in
  // again, not to run the program again (NextStep).
  void SetStation(bool station) { m_station = station; }

  // How long the bootloader was awaited after the restart request, in seconds (0: not told).
  void SetArrivalWait(unsigned seconds) { m_arrivalWaitSeconds = seconds; }

  // Notes that follow a new status text (window's thread).
  std::vector<std::string> OnStatus(const DialogView& dialog, const std::string& text);
  // A command sent again for want of a reply (link thread); kept until TakeQueued.
  void OnRetransmit(uint8_t command, uint16_t transmission, uint16_t total);
  // What the HID port passed over or the device refused (CHidPort::SetNoteObserver: an
  // interface not taken as the bootloader, a refused write); any thread, kept until TakeQueued.
  void OnPortNote(const std::string& note);
  std::vector<std::string> TakeQueued();
  // Notes after the outcome: the tablet's state and how to recover. `deniedNodes`: what to
  // tell of the tablets seen but not opened for lack of permission (DeniedNodes).
  std::vector<std::string> OnOutcome(const DialogView& dialog, Outcome outcome,
                                     const std::vector<std::string>& deniedNodes) const;

 private:
  std::string ProductRow(const DialogView& dialog) const;  // "product row N of PATH"
  // The image: its lines and data records, flash range and CRC-16, and what the checksum
  // leaves out.
  std::vector<std::string> ImageNotes(const DialogView& dialog) const;
  // The other rows (0-based) whose bootloader identity the taken row's tablet also shows.
  std::vector<int> RowsSharingBootloader(const DialogView& dialog) const;

  std::string m_configPath;
  bool m_quiet;
  std::string At(const DialogView& dialog) const;  // "at PATH (location L)"
  // The notes after kNoDevice: what was searched for, seen, refused.
  std::vector<std::string> NoDeviceNotes(const DialogView& dialog,
                                         const std::vector<std::string>& deniedNodes) const;
  std::string AmbiguousNote(const DialogView& dialog) const;
  // The note after `outcome` (but kNoDevice): where the tablet stands and what to do; empty
  // when there is none.
  std::string OutcomeNoteOf(const DialogView& dialog, Outcome outcome) const;
  // "product row N of PATH, at PATH, location L" with the details, else "row N, location L".
  std::string RowAndPlace(const DialogView& dialog) const;

  bool m_detailed = true;
  bool m_station = false;
  const HexLineList* m_imageFile = nullptr;
  std::string m_imageFileSha256;
  int m_bootloaderRow = -1;
  std::string m_bootloaderRowWhy;
  unsigned m_arrivalWaitSeconds = 0;
  bool m_normalModeFound = false;
  bool m_bootloaderAnswered = false;  // a READ_BOOT_INFO reply came
  uint16_t m_releaseBefore = 0;       // of the tablet found in normal mode
  std::string m_awaitedBootloader;    // "VID:PID interface N" asked for by the restart request
  std::string m_foundAt;              // where the normal-mode tablet was found
  std::mutex m_queueMutex;
  std::vector<std::string> m_queued;  // guarded by m_queueMutex
};
