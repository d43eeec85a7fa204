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
#include "link/Frame.h"

namespace {
constexpr int kConnectAttempts = 20;
constexpr unsigned kConnectPauseMs = 200;
}  // namespace

void CVarnBootLoaderDlg::NormalModeSearch() {
  const int rows = static_cast<int>(m_products.size());
  for (int i = 0; i < rows; ++i) {
    const ProductEntry& row = m_products[static_cast<size_t>(i)];
    if (m_link.m_hidPort.FindDevice(row.normalVid, row.normalPid, &m_window, row.normalMi) == 0) {
      continue;
    }
    m_productIndex = i;
    if (m_link.m_hidPort.m_deviceFound.load() != 0) {
      m_link.m_hidPort.RequestBootloaderMode();
      SetStatus(text::kBootloaderMode);
    }
  }
}

bool CVarnBootLoaderDlg::ConnectionLoop() {
  void* watch = m_backend.WatchArrivals([this] { m_arrivals.Notify(); });
  bool connected = false;
  for (int attempt = 0; attempt < kConnectAttempts && !connected; ++attempt) {
    uint64_t seen = m_arrivals.Count();
    connected = ConnectBootloader() == 1;
    // A device that arrives during the pause is tried at once; the rest of the pause follows
    // a try that finds nothing, so the loop never gives up sooner than it did without.
    unsigned left = kConnectPauseMs;
    while (!connected && left > 0) {
      const unsigned rest = ConnectPause(left, seen);
      left = rest < left ? rest : 0;
      if (left > 0) {
        seen = m_arrivals.Count();
        connected = ConnectBootloader() == 1;
      }
    }
  }
  m_backend.UnwatchArrivals(watch);
  return connected;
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
  m_keepOutcomeText = false;
  // A link thread left from an earlier connection must not read the port while it changes.
  m_link.StopLink();
  EndUpdate();
  NormalModeSearch();
  if (!ConnectionLoop()) {
    m_window.EnableItem(ctl::kOneKeyUpdate, true);
    ShowOutcome(Outcome::kNoDevice);
    return;
  }
  OnBnClickedUpdate();
}

void CVarnBootLoaderDlg::OnBnClickedCheck() {
  m_keepOutcomeText = false;
  m_link.StopLink();
  EndUpdate();
  NormalModeSearch();
  if (!ConnectionLoop()) {
    ShowOutcome(Outcome::kNoDevice);
    return;
  }
  m_window.EnableItem(ctl::kLoadHex, true);
}

int CVarnBootLoaderDlg::ConnectBootloader() {
  CHidPort& port = m_link.m_hidPort;
  // The port changes below: the link thread is stopped first, whether or not it holds a device.
  if (port.m_deviceFound.load() != 0 || m_link.HasThread()) {
    m_link.StopLink();
    m_link.ClosePort();
  }
  const int rows = static_cast<int>(m_products.size());
  if (m_productIndex < 0) {
    for (int i = 0; i < rows; ++i) {
      const ProductEntry& row = m_products[static_cast<size_t>(i)];
      if (port.FindBootloader(row.bootVid, row.bootPid, &m_window, row.bootMi) != 0) {
        m_productIndex = i;
        break;
      }
    }
  }
  if (m_productIndex < 0 || m_productIndex >= rows)
    return 0;

  const ProductEntry& row = m_products[static_cast<size_t>(m_productIndex)];
  if (port.FindBootloader(row.bootVid, row.bootPid, &m_window, row.bootMi) == 0)
    return 0;

  m_link.StopLink();
  m_link.m_notifyWnd = &m_window;
  m_link.StartLink();
  m_link.SendCommand(READ_BOOT_INFO, 30, 200);
  return 1;
}

void CVarnBootLoaderDlg::OnBnClickedUpdate() {
  SetStatus(text::kBurning);
  if (m_productIndex < 0 || m_productIndex >= static_cast<int>(m_products.size()))
    return;
  const ProductEntry& row = m_products[static_cast<size_t>(m_productIndex)];

  // Without an image there is nothing to program, and the tablet must not be erased.
  CHexManager& hex = m_link.m_hexManager;
  bool loaded = false;
  if (m_imageSource) {
    hex.Clear();
    loaded = m_imageSource(row, &hex.m_hexLines) && !hex.m_hexLines.empty();
  } else {
    const int index = Vbl_SetTabletType(row.normalVid, row.normalPid, row.normalMi, 0);
    if (index >= 0) {
      hex.Clear();
      loaded = Vbl_GetAsciiData(index, &hex.m_hexLines) > 0 && !hex.m_hexLines.empty();
    }
  }
  if (loaded) {
    hex.m_totalRecords = static_cast<int32_t>(hex.m_hexLines.size());
    hex.m_cursor = 0;
  }
  if (!loaded) {
    EndUpdate();
    ShowOutcome(Outcome::kNoImage);
    m_keepOutcomeText = true;
    m_window.EnableItem(ctl::kOneKeyUpdate, true);
    return;
  }

  m_updateActive = 1;
  m_updateRunning = true;
  m_window.StartTimer(kProgressTimerId, kProgressTimerMs);
  // ERASE_FLASH goes out once the READ_BOOT_INFO exchange of the connection has ended (its
  // reply or its give-up); sent now, that reply would end the erase command instead.
  m_eraseStage = m_link.HasThread() ? EraseStage::kPending : EraseStage::kNone;
  if (m_eraseStage == EraseStage::kNone)
    IssueErase();
}

void CVarnBootLoaderDlg::IssueErase() {
  m_eraseStage = EraseStage::kSent;
  m_link.SendCommand(ERASE_FLASH, 3, 5000);
}

void CVarnBootLoaderDlg::EndUpdate() {
  m_updateRunning = false;
  m_eraseStage = EraseStage::kNone;
}

intptr_t CVarnBootLoaderDlg::OnBootResponse(uintptr_t wParam, intptr_t lParam) {
  if (lParam == 0)
    return 1;
  const auto* data = reinterpret_cast<const uint8_t*>(lParam);
  const uint8_t data0 = data[0];
  const uint8_t data1 = data[1];

  switch (wParam) {
    case READ_BOOT_INFO: {
      if (m_keepOutcomeText)
        break;
      const bool accepted = data0 == 1 && static_cast<int8_t>(data1) <= 2;
      const bool eraseWaits =
          m_eraseStage == EraseStage::kPending || m_eraseStage == EraseStage::kSent;
      if (m_strict && !accepted && eraseWaits) {
        // A doubtful tablet is not erased: the update ends on the nonsupport text.
        ShowOutcome(Outcome::kNotAccepted);
        m_updateActive = 0;
        EndUpdate();
        m_window.EnableItem(ctl::kOneKeyUpdate, true);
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
      if (m_eraseStage == EraseStage::kSent)
        m_eraseStage = EraseStage::kNone;
      if (m_updateActive != 0 && !m_link.SendCommand(PROGRAM_FLASH, 3, 5000)) {
        // Nothing to program: the update cannot go on.
        EndUpdate();
        m_updateActive = 0;
        ShowOutcome(Outcome::kNoRecords);
        m_window.EnableItem(ctl::kOneKeyUpdate, true);
      }
      break;
    case PROGRAM_FLASH:
      if (m_updateActive != 0)
        m_link.SendCommand(READ_CRC, 3, 5000);
      break;
    case READ_CRC: {
      DebugOutput("CalculateFlashCRC\n");
      uint32_t start = 0;
      uint32_t length = 0;
      uint16_t crc = 0;
      // An image the host cannot check (data outside the flash, or none) never passes.
      const bool checkable = m_link.m_hexManager.VerifyFlash(&start, &length, &crc);
      const uint16_t deviceCrc = static_cast<uint16_t>(data0 | (data1 << 8));
      const bool verified = checkable && deviceCrc == crc;
      ShowOutcome(verified ? Outcome::kBurnSuccess : Outcome::kVerificationFailed);
      m_window.EnableItem(ctl::kOneKeyUpdate, true);
      // Strict: a tablet that failed verification stays in its bootloader, ready for another try.
      if (m_updateActive != 0 && (verified || !m_strict))
        m_link.SendCommand(RUN_APPLICATION, 1, 10);
      m_updateActive = 0;
      EndUpdate();
      break;
    }
    default:
      break;
  }
  return 1;
}

intptr_t CVarnBootLoaderDlg::OnBootNoResponse(uintptr_t wParam, intptr_t /*lParam*/) {
  Outcome outcome = Outcome::kNone;
  switch (wParam) {
    case READ_BOOT_INFO:
      // The no-image outcome stays: the give-up of that connection's READ_BOOT_INFO comes
      // seconds after it, with nothing left to report.
      if (m_keepOutcomeText)
        return 1;
      outcome = Outcome::kReadBootInfoGiveUp;
      // A tablet that does not answer is not erased: the update waiting for this exchange
      // ends here.
      if (m_eraseStage == EraseStage::kPending) {
        m_updateActive = 0;
        EndUpdate();
      }
      break;
    case ERASE_FLASH:
      outcome = Outcome::kEraseFlashGiveUp;
      break;
    case PROGRAM_FLASH:
      outcome = Outcome::kProgramFlashGiveUp;
      break;
    case READ_CRC:
      outcome = Outcome::kReadCrcGiveUp;
      break;
    default:
      return 1;
  }
  if (wParam != READ_BOOT_INFO)
    EndUpdate();
  ShowOutcome(outcome);
  m_window.EnableItem(ctl::kOneKeyUpdate, true);
  return 1;
}
