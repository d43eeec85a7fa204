/*
 * Decides what the tablet answers and which mode it is in, with no thread, lock or clock of its
 * own. An output report passes the outgoing faults and goes to m_bootloader, and what that sends
 * back passes the incoming faults before the caller gets it. A mode change takes two calls: Detach
 * turns the tablet off and notes the next mode in m_restartTo, and CompleteRestart enters that
 * mode later. All random faults draw on m_random, so the order of the draws is part of a
 * repeatable run.
 */
#include "sim/SimTablet.h"

#include <algorithm>
#include <cstring>

#include "imagelib/DeviceDescriptor.h"

namespace {
// Widens each byte to one little-endian unit with a zero high byte, which is right for ASCII only.
// Text that does not fit is cut at a whole unit: "Varn" in 8 bytes fills the buffer and leaves no
// terminator, in 10 bytes it has one.
void PutUtf16(const std::string& text, uint8_t* buffer, size_t length) {
  std::memset(buffer, 0, length);
  for (size_t i = 0; i < text.size() && 2 * i + 1 < length; ++i) {
    buffer[2 * i] = static_cast<uint8_t>(text[i]);
  }
}
}  // namespace

SimTablet::SimTablet(const SimTabletConfig& config, const SimTiming& timing,
                     const SimFaults& faults)
    : m_config(config),
      m_timing(timing),
      m_faults(faults),
      m_bootloader(timing, faults),
      m_mode(config.startMode),
      m_random(faults.seed),
      m_firmwareRelease(config.firmwareRelease) {
  m_bootloader.SetBootInfo(config.bootInfo[0], config.bootInfo[1]);
}

// Restarts the random sequence from the new seed but keeps the counters, so dropFirstOut and
// dropFirstIn still count from the tablet's construction.
void SimTablet::SetFaults(const SimFaults& faults) {
  m_faults = faults;
  m_bootloader.SetFaults(faults);
  m_random = faults.seed;
}

uint64_t SimTablet::NextRandom() {
  // splitmix64: the same sequence on every system for the same seed
  uint64_t z = (m_random += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool SimTablet::Chance(double share) {
  // A fault that is switched off draws no number, so it does not shift the sequence the other
  // faults see.
  if (share <= 0.0) {
    return false;
  }
  // The top 53 bits scaled by 2^-53 give a value from 0 up to but not including 1, so a share of
  // 1.0 always hits.
  return static_cast<double>(NextRandom() >> 11) * 0x1.0p-53 < share;
}

std::vector<SimInterfaceDesc> SimTablet::Interfaces() const {
  constexpr size_t kDataReport = 64;
  constexpr size_t kInputOnlyReport = 8;
  std::vector<SimInterfaceDesc> list;
  const uint16_t release = ReleaseNumber();
  if (m_mode == SimMode::kNormal) {
    const int data = m_config.requestInterface >= 0 ? m_config.requestInterface
                                                    : m_config.normalInterfaceCount - 1;
    for (int i = 0; i < m_config.normalInterfaceCount; ++i) {
      const bool isData = i == data;
      list.push_back({i, m_config.normalVendorId, m_config.normalProductId, release,
                      isData ? kDataReport : kInputOnlyReport, isData ? kDataReport : 0});
    }
  } else if (m_mode == SimMode::kBootloader) {
    list.push_back({m_config.bootInterface, m_config.bootVendorId, m_config.bootProductId, release,
                    kDataReport, kDataReport});
  }
  return list;
}

uint16_t SimTablet::ReleaseNumber() const {
  switch (m_mode) {
    case SimMode::kNormal:
      return m_firmwareRelease;
    case SimMode::kBootloader:
      return m_config.bootloaderRelease;
    case SimMode::kOff:
      break;
  }
  return 0;
}

SimOutput SimTablet::OnOutputReport(int interfaceNumber, const uint8_t* body, size_t length) {
  SimOutput out;
  if (m_mode != SimMode::kBootloader || interfaceNumber != m_config.bootInterface) {
    return out;  // the normal-mode interfaces take no output reports of ours
  }
  // The sum is the number of reports seen so far. With dropFirstOut at 2, the sums 0 and 1 are
  // dropped without a random draw, and from the third report on only dropOut decides.
  if (m_counters.reportsOut + m_counters.droppedOut < m_faults.dropFirstOut ||
      Chance(m_faults.dropOut)) {
    ++m_counters.droppedOut;
    return out;
  }
  ++m_counters.reportsOut;
  // The faults work on a zeroed copy, so the caller's buffer stays as it was; a longer body is cut
  // to the report size.
  SimReport copy{};
  std::memcpy(copy.data(), body, std::min(length, copy.size()));
  if (Chance(m_faults.corruptOut)) {
    ++m_counters.corruptedOut;
    // The mask is 1 to 255 and never 0, so a report counted as corrupted really differs in one
    // byte.
    copy[NextRandom() % copy.size()] ^= static_cast<uint8_t>(1 + NextRandom() % 255);
  }
  out = m_bootloader.OnOutputReport(copy.data(), std::min(length, copy.size()));
  // As an unplug, Detach leaves no restart pending, so CompleteRestart does nothing and only
  // PlugIn brings the tablet back.
  if (out.detach == SimDetach::kRestartToApplication && m_faults.noReturn) {
    out.detach = SimDetach::kUnplug;  // leaves the bus and stays away
  }
  if (out.detach != SimDetach::kNone) {
    Detach(out.detach);
    return out;
  }
  // Immediate reports go through the faults before late ones, so they are the first to use up
  // dropFirstIn.
  out.reports = OnTheWayIn(std::move(out.reports));
  out.lateReports = OnTheWayIn(std::move(out.lateReports));
  return out;
}

std::vector<SimReport> SimTablet::OnTheWayIn(std::vector<SimReport> reports) {
  std::vector<SimReport> sent;
  for (SimReport& report : reports) {
    if (m_counters.reportsIn + m_counters.droppedIn < m_faults.dropFirstIn ||
        Chance(m_faults.dropIn)) {
      ++m_counters.droppedIn;
      continue;
    }
    if (Chance(m_faults.corruptIn)) {
      ++m_counters.corruptedIn;
      report[NextRandom() % report.size()] ^= static_cast<uint8_t>(1 + NextRandom() % 255);
    }
    ++m_counters.reportsIn;
    sent.push_back(report);
  }
  return sent;
}

bool SimTablet::OnGetIndexedString(int interfaceNumber, int index, uint8_t* buffer, size_t length,
                                   SimDetach* detach) {
  *detach = SimDetach::kNone;
  if (m_mode == SimMode::kOff) {
    return false;
  }
  const bool bootloader = m_mode == SimMode::kBootloader;
  switch (index) {
    case 1:
      PutUtf16("Varn", buffer, length);
      return true;
    case 2:
      PutUtf16(bootloader ? m_config.productName + " Bootloader" : m_config.productName, buffer,
               length);
      return true;
    case 3:
      PutUtf16(m_config.serial, buffer, length);
      return true;
    case kBootloaderStringIndex:
      // String 200 succeeds with an empty text even when no restart follows, as in bootloader mode
      // or on another interface; only *detach tells the caller the difference.
      PutUtf16("", buffer, length);
      if (!bootloader &&
          (m_config.requestInterface < 0 || interfaceNumber == m_config.requestInterface)) {
        ++m_counters.bootloaderRequests;
        *detach = SimDetach::kRestartToBootloader;
        Detach(*detach);
      }
      return true;
    default:
      return false;
  }
}

void SimTablet::Detach(SimDetach how) {
  m_mode = SimMode::kOff;
  m_bootloader.ResetReceiver();
  switch (how) {
    case SimDetach::kRestartToBootloader:
      m_restartTo = SimMode::kBootloader;
      break;
    case SimDetach::kRestartToApplication:
      m_restartTo = SimMode::kNormal;
      // The flash is read at the detach, not at the return: FirmwareRelease() gives the new number
      // while the tablet is still off, whereas ReleaseNumber() gives 0 until the restart
      // completes.
      if (!m_faults.staleRelease)
        m_firmwareRelease = ProgrammedRelease();  // the new firmware starts
      break;
    case SimDetach::kUnplug:
      m_restartTo = SimMode::kOff;
      ++m_counters.unplugs;
      break;
    case SimDetach::kNone:
      break;
  }
}

uint16_t SimTablet::ProgrammedRelease() const {
  // Only what was programmed is read: a copy of the whole flash per tablet would cost many
  // tablets started at once more memory than their updates.
  const SimFlash& flash = m_bootloader.FlashPages();
  std::vector<uint8_t> bytes;
  // Each stretch is searched by itself in address order, and the first descriptor with the normal
  // identity wins.
  for (const auto& stretch : flash.StretchesInUse()) {
    bytes.resize(stretch.second);
    flash.CopyOut(stretch.first, stretch.second, bytes.data());
    uint16_t release = 0;
    if (FindDescriptorRelease(bytes.data(), bytes.size(), m_config.normalVendorId,
                              m_config.normalProductId, &release))
      return release;
  }
  return m_config.programmedRelease;
}

void SimTablet::CompleteRestart() {
  if (m_restartTo == SimMode::kOff) {
    return;
  }
  // PlugIn sets the mode directly, so plugging in to normal mode is not counted as an application
  // start.
  if (m_restartTo == SimMode::kNormal) {
    ++m_counters.applicationStarts;
  }
  if (m_restartTo == SimMode::kBootloader) {
    m_bootloaderRestarted = true;
  }
  m_mode = m_restartTo;
  // Clearing the pending mode turns a second call into a no-op.
  m_restartTo = SimMode::kOff;
  ++m_counters.restarts;
}

uint32_t SimTablet::RestartMs() const {
  // Only the first restart into the bootloader is slow: with an arrival of 10000 ms and restartMs
  // at 400, it takes 10000 and later ones 400. The flag is never cleared, not even by an unplug.
  if (m_restartTo == SimMode::kBootloader && !m_bootloaderRestarted &&
      m_faults.firstBootloaderArrivalMs > 0) {
    return m_faults.firstBootloaderArrivalMs;
  }
  return m_timing.restartMs;
}

void SimTablet::PullOut() {
  Detach(SimDetach::kUnplug);
}

void SimTablet::PlugIn(SimMode mode) {
  // Cancels a restart still pending; otherwise a later CompleteRestart would replace the mode
  // chosen here.
  m_restartTo = SimMode::kOff;
  m_bootloader.ResetReceiver();
  m_mode = mode;
}
