// The one-key update: search in normal mode, bootloader request, connection, image load,
// erase, programming, checksum comparison and start of the new firmware.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include "app/dialog/StatusTexts.h"
#include "app/dialog/TimeScale.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "base/DebugOutput.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "link/CommandTiming.h"
#include "link/Frame.h"

namespace {
constexpr int kConnectAttempts = 20;
constexpr unsigned kConnectPauseMs = 200;
}  // namespace

void CVarnBootLoaderDlg::NormalModeSearch() {
  CHidPort& port = m_link.m_hidPort;
  port.SetBootloaderLocation(std::string());
  const int rows = static_cast<int>(m_products.size());
  for (int i = 0; i < rows && !SearchStopped(); ++i) {
    const ProductEntry& row = m_products[static_cast<size_t>(i)];
    if (port.FindDevice(row.normalVid, row.normalPid, &m_window, row.normalMi) == 0) {
      continue;
    }
    m_productIndex = i;
    // The row taken is that of the tablet asked to restart last: its image goes only to the
    // bootloader that comes at its place, not to another tablet's (where the system tells a
    // location).
    port.SetBootloaderLocation(m_link.HoldsDevice() ? port.OpenDeviceLocation() : std::string());
    if (m_link.HoldsDevice()) {
      port.RequestBootloaderMode();
      SetStatus(text::kBootloaderMode);
    }
  }
}

bool CVarnBootLoaderDlg::ConnectionLoop() {
  void* watch = m_backend.WatchArrivals([this] { m_arrivals.Notify(); });
  bool connected = false;
  // A tablet left alone for its shared bootloader identity ends the loop: it stays there.
  for (int attempt = 0;
       attempt < kConnectAttempts && !connected && !m_bootloaderRefused && !SearchStopped();
       ++attempt) {
    uint64_t seen = m_arrivals.Count();
    connected = ConnectBootloader() == 1;
    // A device that arrives during the pause is tried at once; the rest of the pause follows
    // a try that finds nothing, so the loop never gives up sooner than it did without.
    unsigned left = kConnectPauseMs;
    while (!connected && !m_bootloaderRefused && left > 0 && !SearchStopped()) {
      const unsigned rest = ConnectPause(left, seen);
      left = rest < left ? rest : 0;
      if (left > 0 && !SearchStopped()) {
        seen = m_arrivals.Count();
        connected = ConnectBootloader() == 1;
      }
    }
  }
  m_backend.UnwatchArrivals(watch);
  return connected;
}

Outcome CVarnBootLoaderDlg::NoConnectionOutcome() const {
  return m_bootloaderRefused ? Outcome::kAmbiguousBootloader : Outcome::kNoDevice;
}

unsigned CVarnBootLoaderDlg::ConnectPause(unsigned ms, uint64_t seen) {
  if (m_pause)
    return m_pause(ms, [this, seen] { return m_arrivals.Count() != seen; });
  // A sped-up simulation pauses for a part of the time; what is left is told in whole time.
  const unsigned scale = std::max(1u, TimeScale());
  const unsigned left = m_window.WaitForArrival(ms / scale, m_arrivals, seen);
  return left * scale;
}

void CVarnBootLoaderDlg::OnBnClickedOneKeyUpdate() {
  m_window.EnableItem(ctl::kOneKeyUpdate, false);
  SetStatus(text::kFindDevice);
  // A link thread left from an earlier connection must not read the port while it changes.
  m_link.StopLink();
  m_phase = UpdatePhase::kIdle;
  m_bootloaderRefused = false;
  NormalModeSearch();
  const bool connected = ConnectionLoop();
  // Stopped from outside (console program): whoever stopped it tells the outcome.
  if (!connected && SearchStopped())
    return;
  if (!connected) {
    EndUpdate(NoConnectionOutcome());
    return;
  }
  OnBnClickedUpdate();
}

void CVarnBootLoaderDlg::OnBnClickedCheck() {
  // A new search: an earlier outcome no longer holds the status line.
  m_outcome = Outcome::kNone;
  m_link.StopLink();
  m_phase = UpdatePhase::kIdle;
  m_bootloaderRefused = false;
  NormalModeSearch();
  if (!ConnectionLoop()) {
    ShowOutcome(NoConnectionOutcome());
    return;
  }
  m_window.EnableItem(ctl::kLoadHex, true);
}

int CVarnBootLoaderDlg::ConnectBootloader() {
  CHidPort& port = m_link.m_hidPort;
  // The port changes below: the link thread is stopped first, whether or not it holds a device.
  if (m_link.HoldsDevice() || m_link.HasThread()) {
    m_link.StopLink();
    m_link.ClosePort();
  }
  const int rows = static_cast<int>(m_products.size());
  // A row found by a bootloader identity alone, taken only once the device checks out.
  int candidate = -1;
  if (m_productIndex < 0 && m_rowRule == RowRule::kGivenRow) {
    if (m_givenRow >= rows)
      return 0;
    m_productIndex = m_givenRow;
  } else if (m_productIndex < 0) {
    // A tablet already in its bootloader is the first row, in list order, whose bootloader
    // identity it shows. One listing is checked against every row, so the moment the tablet
    // appears (between the searches of two rows, say) cannot change the row.
    std::vector<CHidPort::Identity> identities;
    for (const ProductEntry& row : m_products)
      identities.push_back(CHidPort::Identity{row.bootVid, row.bootPid, row.bootMi});
    const int first = port.FirstPresentIdentity(identities);
    if (m_rowRule == RowRule::kFirstRow)
      m_productIndex = first;
    else
      candidate = first;
  }
  const int taken = candidate >= 0 ? candidate : m_productIndex;
  if (taken < 0 || taken >= rows)
    return 0;

  const ProductEntry& row = m_products[static_cast<size_t>(taken)];
  if (port.FindBootloader(row.bootVid, row.bootPid, &m_window, row.bootMi) == 0)
    return 0;
  if (candidate >= 0) {
    // The bootloader names its model only when no other row shows its identity.
    m_sharedRows = RowsOfKeptBootloader();
    if (m_sharedRows.size() > 1) {
      port.CloseDevice();
      m_bootloaderRefused = true;
      return 0;
    }
    m_productIndex = candidate;
  }

  m_link.StopLink();
  m_link.m_notifyWnd = &m_window;
  m_link.StartLink();
  Send(READ_BOOT_INFO);
  return 1;
}

std::vector<int> CVarnBootLoaderDlg::RowsOfKeptBootloader() {
  std::vector<int> shown;
  for (size_t i = 0; i < m_products.size(); ++i) {
    const ProductEntry& row = m_products[i];
    if (m_link.m_hidPort.KeptDeviceShows(CHidPort::Identity{row.bootVid, row.bootPid, row.bootMi}))
      shown.push_back(static_cast<int>(i));
  }
  return shown;
}

void CVarnBootLoaderDlg::OnBnClickedUpdate() {
  SetStatus(text::kBurning);
  if (m_productIndex < 0 || m_productIndex >= static_cast<int>(m_products.size()))
    return;
  const ProductEntry& row = m_products[static_cast<size_t>(m_productIndex)];

  // Without an image there is nothing to program, and the tablet must not be erased.
  bool loaded = false;
  HexLineList lines;
  if (m_imageFileLines != nullptr) {
    loaded = m_link.LoadBorrowedImage(m_imageFileLines);
  } else {
    const int index = Vbl_SetTabletType(row.normalVid, row.normalPid, row.normalMi, 0);
    if (index >= 0) {
      const bool filled = Vbl_GetAsciiData(index, &lines) > 0;
      loaded = m_link.LoadImage(filled ? std::move(lines) : HexLineList());
    }
  }
  if (!loaded) {
    EndUpdate(Outcome::kNoImage);
    return;
  }

  m_updateActive = 1;
  m_window.StartTimer(kProgressTimerId, kProgressTimerMs);
  // ERASE_FLASH goes out once the READ_BOOT_INFO exchange of the connection has ended (its
  // reply or its give-up); sent now, that reply would end the erase command instead.
  if (m_link.HasThread())
    m_phase = UpdatePhase::kAwaitingBootInfo;
  else
    IssueErase();
}

void CVarnBootLoaderDlg::IssueErase() {
  m_phase = UpdatePhase::kErasing;
  Send(ERASE_FLASH);
}

bool CVarnBootLoaderDlg::Send(uint8_t command) {
  const CommandTiming timing = TimingOf(command);
  return m_link.SendCommand(command, timing.retries, timing.timeoutMs);
}

void CVarnBootLoaderDlg::EndUpdate(Outcome outcome) {
  // Every end, a give-up too, ends the update: the link takes no reply to a command it has
  // given up, so nothing can move the sequence on afterwards.
  m_updateActive = 0;
  m_phase = UpdatePhase::kIdle;
  ShowOutcome(outcome);
  m_window.EnableItem(ctl::kOneKeyUpdate, true);
}

intptr_t CVarnBootLoaderDlg::OnBootResponse(uintptr_t wParam, intptr_t lParam) {
  if (lParam == 0)
    return 1;
  const auto* data = reinterpret_cast<const uint8_t*>(lParam);
  const uint8_t data0 = data[0];
  const uint8_t data1 = data[1];

  switch (wParam) {
    case READ_BOOT_INFO: {
      // The no-image outcome stays: the READ_BOOT_INFO reply of that connection does not
      // replace it.
      if (m_outcome == Outcome::kNoImage)
        break;
      const bool accepted = data0 == 1 && static_cast<int8_t>(data1) <= 2;
      const bool eraseWaits =
          m_phase == UpdatePhase::kAwaitingBootInfo || m_phase == UpdatePhase::kErasing;
      if (m_strict && !accepted && eraseWaits) {
        // A doubtful tablet is not erased: the update ends on the nonsupport text.
        EndUpdate(Outcome::kNotAccepted);
        break;
      }
      SetStatus(accepted ? text::kDeviceOk : text::kDeviceNonsupport);
      // The READ_BOOT_INFO exchange has ended: the erase may go out now. A reply that arrives
      // after the erase was issued has ended the erase command in the link, so it goes again.
      if (eraseWaits)
        IssueErase();
      break;
    }
    case ERASE_FLASH:
      if (m_phase == UpdatePhase::kErasing)
        m_phase = UpdatePhase::kProgramming;
      // Nothing to program: the update cannot go on.
      if (m_updateActive != 0 && !Send(PROGRAM_FLASH))
        EndUpdate(Outcome::kNoRecords);
      break;
    case PROGRAM_FLASH:
      if (m_phase == UpdatePhase::kProgramming)
        m_phase = UpdatePhase::kChecking;
      if (m_updateActive != 0)
        Send(READ_CRC);
      break;
    case READ_CRC: {
      DebugOutput("CalculateFlashCRC\n");
      uint32_t start = 0;
      uint32_t length = 0;
      uint16_t crc = 0;
      // An image the host cannot check (data outside the flash, or none) never passes.
      const bool checkable = m_link.VerifyImage(&start, &length, &crc);
      const uint16_t deviceCrc = static_cast<uint16_t>(data0 | (data1 << 8));
      const bool verified = checkable && deviceCrc == crc;
      // Strict: a tablet that failed verification stays in its bootloader, ready for another try.
      const bool run = m_updateActive != 0 && (verified || !m_strict);
      EndUpdate(verified ? Outcome::kBurnSuccess : Outcome::kVerificationFailed);
      if (run)
        Send(RUN_APPLICATION);
      break;
    }
    default:
      break;
  }
  return 1;
}

intptr_t CVarnBootLoaderDlg::OnBootNoResponse(uintptr_t wParam, intptr_t /*lParam*/) {
  switch (wParam) {
    case READ_BOOT_INFO:
      // The no-image outcome stays: the give-up of that connection's READ_BOOT_INFO comes
      // seconds after it, with nothing left to report. A tablet that does not answer is not
      // erased: an update waiting for this exchange ends here.
      if (m_outcome != Outcome::kNoImage)
        EndUpdate(Outcome::kReadBootInfoGiveUp);
      break;
    case ERASE_FLASH:
      EndUpdate(Outcome::kEraseFlashGiveUp);
      break;
    case PROGRAM_FLASH:
      EndUpdate(Outcome::kProgramFlashGiveUp);
      break;
    case READ_CRC:
      EndUpdate(Outcome::kReadCrcGiveUp);
      break;
    default:
      break;
  }
  return 1;
}
