#pragma once
// The main dialog's logic: product list, one-key update workflow, progress timer, device
// broadcasts and keys. Written against the window layer, so it runs without a screen.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/config/ProductEntry.h"
#include "app/dialog/DeviceArrivals.h"
#include "app/dialog/Outcomes.h"
#include "app/dialog/WindowLayer.h"
#include "link/BootLink.h"

class IHidBackend;

class CVarnBootLoaderDlg {
 public:
  CVarnBootLoaderDlg(IDialogWindow& window, IHidBackend& backend);
  ~CVarnBootLoaderDlg();

  // Window initialisation. Returns 1. After a configuration failure the dialog has been ended.
  int OnInitDialog();

  // Routes one window message (WM_SIZE, WM_TIMER, WM_DEVICECHANGE, 0x401, 0x402, WM_COMMAND
  // with BN_CLICKED of 1001, 1004, 1010, 1012). Returns true and sets *result when handled.
  bool OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result);
  // True when the message is swallowed (Esc and Enter key-downs).
  bool PreTranslateMessage(uint32_t message, uintptr_t wParam);

  void OnSize(unsigned type, int cx, int cy);
  void OnTimer(uintptr_t timerId);
  int OnDeviceChange(uint32_t eventType, const DeviceBroadcastInfo* data);
  intptr_t OnBootResponse(uintptr_t wParam, intptr_t lParam);
  intptr_t OnBootNoResponse(uintptr_t wParam, intptr_t lParam);
  void OnBnClickedOneKeyUpdate();
  void OnBnClickedCheck();
  void OnBnClickedUpdate();
  void OnBnClickedHelp();
  int ConnectBootloader();

  // Options of the front-ends (the GUI with no arguments uses the defaults).
  void SetConfigPath(const std::string& path) { m_configPath = path; }
  // How the connection loop pauses between its attempts: up to `ms`, ending early once
  // `arrived()` is true (a device has arrived since the attempt); returns the milliseconds
  // of the pause not waited (0: all of it). Without one, the loop waits on the backend's
  // arrivals itself, at the program's time scale.
  using PauseFn = std::function<unsigned(unsigned ms, const std::function<bool()>& arrived)>;
  void SetPause(PauseFn pause) { m_pause = std::move(pause); }
  // A pause that no arrival ends (tests).
  void SetSleep(std::function<void(unsigned)> sleep);
  // Console program only. Strict: a READ_BOOT_INFO reply that is not accepted ends the update
  // before the erase, and a failed verification sends no RUN_APPLICATION.
  void SetStrict(bool strict) { m_strict = strict; }
  bool IsStrict() const { return m_strict; }
  // Console program only: how a tablet found in its bootloader, with no row named by a
  // normal-mode sighting, is matched to a row. The window takes the first row whose bootloader
  // identity it shows, whatever other rows share that identity. Here a tablet whose bootloader
  // identity several rows share names no model and is left alone: nothing is sent to it and
  // the press ends with Outcome::kAmbiguousBootloader (SharedBootloaderRows names the rows).
  // `row` (0-based; -1: none) names the row instead: only that row's bootloader is looked for,
  // and the tablet found is taken as that row.
  void SetBootloaderRowChoice(int row) {
    m_rowRule = row >= 0 ? RowRule::kGivenRow : RowRule::kOneRowOnly;
    m_givenRow = row;
  }
  // The rows (0-based, in list order) whose bootloader identity the tablet left alone shows.
  const std::vector<int>& SharedBootloaderRows() const { return m_sharedRows; }
  // Console program only: the image programmed instead of the image library's, whatever the
  // row; its lines are owned by the caller, alive and unchanged until the dialog is gone, and
  // shared by every tablet's link. Null: the image library.
  void SetImageFileLines(const HexLineList* lines) { m_imageFileLines = lines; }
  // Console program only: once `stop` returns true (an interrupt, a time limit), the search and
  // the connection loop of OnBnClickedOneKeyUpdate end at their next step, and the handler
  // returns without an outcome (the status line keeps its text). Window's thread.
  void SetSearchStop(std::function<bool()> stop) { m_searchStop = std::move(stop); }
  // The outcome named with the text last written to the status line (or the configuration
  // step's message box); Outcome::kNone while a text on the way stands there. Window's thread.
  Outcome LastOutcome() const { return m_outcome; }

  CBootLink m_link;
  std::vector<ProductEntry> m_products;
  int32_t m_productCount = 0;
  int32_t m_productIndex = -1;
  int m_updateActive = 0;

 private:
  // Where the running update stands, from the image load to its outcome. The erase waits
  // until the READ_BOOT_INFO exchange of the connection has ended, so that its reply cannot
  // end the erase command.
  enum class UpdatePhase { kIdle, kAwaitingBootInfo, kErasing, kProgramming, kChecking };
  // How a tablet found in its bootloader is matched to a row (SetBootloaderRowChoice).
  enum class RowRule { kFirstRow, kOneRowOnly, kGivenRow };

  bool SearchStopped() const { return m_searchStop && m_searchStop(); }
  void NormalModeSearch();
  bool ConnectionLoop();
  // The outcome of a press whose connection loop found no tablet to update.
  Outcome NoConnectionOutcome() const;
  // The rows whose bootloader identity the device the port keeps shows.
  std::vector<int> RowsOfKeptBootloader();
  // Pauses up to `ms` after an attempt made when the arrival count was `seen`; returns the
  // part not waited because a device arrived (0: the whole pause).
  unsigned ConnectPause(unsigned ms, uint64_t seen);
  void IssueErase();
  // Sends a command with its retries and timeout from the link's timing table.
  bool Send(uint8_t command);
  // The one end of an update (or of a press that found no tablet): the phase back to idle,
  // the outcome on the status line, button 1010 enabled, and m_updateActive cleared.
  void EndUpdate(Outcome outcome);
  void SetStatus(const char* text);   // a text on the way
  void ShowOutcome(Outcome outcome);  // the outcome's text

  IDialogWindow& m_window;
  IHidBackend& m_backend;
  DeviceArrivals m_arrivals;
  std::string m_configPath;  // empty: config.ini next to the executable
  PauseFn m_pause;           // empty: wait on m_arrivals
  UpdatePhase m_phase = UpdatePhase::kIdle;
  bool m_strict = false;
  const HexLineList* m_imageFileLines = nullptr;  // null: the image library
  RowRule m_rowRule = RowRule::kFirstRow;
  int m_givenRow = -1;
  std::vector<int> m_sharedRows;       // of the tablet left alone in this press
  bool m_bootloaderRefused = false;    // a tablet was left alone in this press: no more attempts
  std::function<bool()> m_searchStop;  // empty: the search runs to its end
  Outcome m_outcome = Outcome::kNone;
};
