#include "app/cli/pipeline/RestartConfirmation.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "app/cli/pipeline/InterruptGuard.h"
#include "app/cli/pipeline/NextStep.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "app/frontend/QueuedWindow.h"
#include "link/Frame.h"
#include "link/hid/HidBackend.h"

namespace {
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

struct BusState {
  bool bootloader = false;  // the row's bootloader at the location
  bool normal = false;      // the row's normal-mode tablet at the location
  uint16_t release = 0;     // of the normal-mode tablet
  std::string serial;       // of the normal-mode tablet, as listed
  // A normal-mode tablet of the row at the location whose serial number is not the awaited
  // tablet's: another tablet plugged in there.
  bool other = false;
  std::string otherSerial;
  std::string otherIdentity;
};

// What the backend lists at the location now; nothing is opened. `serial`: the awaited
// tablet's serial number (empty: unknown, any tablet of the row is taken as it).
BusState Look(IHidBackend& backend, const ProductEntry& row, const std::string& location,
              const std::string& serial) {
  BusState state;
  for (const HidInterfaceInfo& info : backend.ListInterfaces()) {
    if (!info.identityKnown)
      continue;
    const bool normal = info.vendorId == row.normalVid && info.productId == row.normalPid &&
                        backend.InterfaceMatches(info.path, row.normalMi);
    const bool boot = info.vendorId == row.bootVid && info.productId == row.bootPid &&
                      backend.InterfaceMatches(info.path, row.bootMi);
    // The location as listed: an interface that left meanwhile keeps it.
    if (!location.empty() && info.location != location)
      continue;
    // At a known location, a device other than the bootloader that shows another serial
    // number is another tablet, of this model or any other.
    const bool sameDevice = serial.empty() || info.serial.empty() || info.serial == serial;
    if (!boot && !sameDevice && (normal || !location.empty())) {
      state.other = true;
      state.otherSerial = info.serial;
      state.otherIdentity = VidPidUpper(info.vendorId, info.productId);
      continue;
    }
    if (!normal && !boot)
      continue;
    if (normal && !state.normal) {
      state.normal = true;
      state.release = info.releaseNumber;
      state.serial = info.serial;
    }
    state.bootloader = state.bootloader || boot;
  }
  return state;
}

// Sends RUN_APPLICATION once more to the bootloader at the location; true once its frame has
// been written (the link stops only then: its stop would cancel a write still pending).
bool SendRunApplication(CVarnBootLoaderDlg& dialog, QueuedWindow& window, const ProductEntry& row) {
  CBootLink& link = dialog.m_link;
  link.StopLink();
  if (!link.HoldsDevice() &&
      link.m_hidPort.FindBootloader(row.bootVid, row.bootPid, &window, row.bootMi) == 0) {
    return false;  // gone meanwhile
  }
  link.StartLink();
  const bool written =
      link.SendCommand(RUN_APPLICATION, CBootLink::kRunRetries, CBootLink::kRunTimeoutMs) &&
      link.AwaitFrameWrite(RestartTiming::kWriteWait) == CBootLink::FrameWrite::kWritten;
  link.StopLink();
  return written;
}
// Where a tablet whose return was not seen stands, and what to do.
std::string NotBackNote(const RestartConfirmation& result, const ProductEntry& row,
                        const BusState& state, const RestartTiming& timing, bool verified,
                        const std::string& where, bool station) {
  const std::string normal = VidPidUpper(row.normalVid, row.normalPid);
  const std::string boot = VidPidUpper(row.bootVid, row.bootPid);
  const std::string sent = std::to_string(result.runApplications) + " RUN_APPLICATION" +
                           (result.unwrittenRunApplications == 0
                                ? std::string()
                                : " (" + std::to_string(result.unwrittenRunApplications) +
                                      " more could not be written)");
  const std::string flash =
      verified ? "the flash was verified" : "the flash failed its verification";
  if (result.anotherTablet) {
    return "the tablet (serial " + result.serial + ") was pulled out before its return was seen " +
           "(" + flash + ", return not seen): another tablet " + state.otherIdentity + " (serial " +
           result.otherSerial + ") is plugged in " + where;
  }
  if (result.interrupted) {
    return "interrupted while the tablet's return in normal mode " + where +
           " was awaited, after " + sent + "; " + flash + ". Check the tablet";
  }
  if (state.bootloader) {
    return "the bootloader " + boot + " is still on the bus " + where + " after " + sent + "; " +
           flash +
           (verified ? ". Unplug the tablet and plug it in again to start its firmware, " +
                           NextStepText(NextStep::kOrRunAgain, station)
                     : ". " + NextStepSentence(NextStep::kRunAgain, station));
  }
  return "after " + sent + " the bootloader " + boot + " left the bus, but no tablet " + normal +
         " came back in normal mode " + where + " within " + std::to_string(timing.back.count()) +
         " ms; " + flash + ". Check the tablet: unplug it and plug it in again";
}

// Watches the bus for the tablet's return after a RUN_APPLICATION. The bus is looked at when an
// interface has arrived and at each limit, not at every wake: many tablets confirming at once
// would otherwise list the whole bus over and over. A backend that tells no arrivals is looked
// at every 100 ms.
class ReturnWatch {
 public:
  ReturnWatch(QueuedWindow& window, IHidBackend& backend, const ProductEntry& row,
              const std::string& location, const std::string& serial, const RestartTiming& timing)
      : m_window(window),
        m_backend(backend),
        m_row(row),
        m_location(location),
        m_serial(serial),
        m_timing(timing),
        m_arrivals(std::make_shared<std::atomic<uint64_t>>(0)) {
    const auto arrivals = m_arrivals;
    m_watch = backend.WatchArrivals([arrivals] { ++*arrivals; });
  }
  ~ReturnWatch() { m_backend.UnwatchArrivals(m_watch); }
  ReturnWatch(const ReturnWatch&) = delete;
  ReturnWatch& operator=(const ReturnWatch&) = delete;

  // Pumps the window until the tablet is back, another is at its place, its bootloader has
  // stayed past the leave limit, the back limit has passed, or an interrupt came.
  void AwaitChange() const {
    const auto sent = Clock::now();
    uint64_t seen = ~uint64_t{0};
    auto lookedAt = Clock::time_point();
    BusState state;
    m_window.RunUntil(
        [&] {
          const auto now = Clock::now();
          const auto waited = now - sent;
          const bool limit = waited >= m_timing.leave;
          if (m_arrivals->load() != seen || (limit && lookedAt - sent < m_timing.leave) ||
              waited >= m_timing.back ||
              (m_watch == nullptr && now - lookedAt >= milliseconds(100))) {
            seen = m_arrivals->load();
            lookedAt = now;
            state = Look(m_backend, m_row, m_location, m_serial);
          }
          return state.normal || state.other || (state.bootloader && limit) ||
                 waited >= m_timing.back || interruptguard::Pending();
        },
        m_timing.back + milliseconds(100));
  }

 private:
  QueuedWindow& m_window;
  IHidBackend& m_backend;
  const ProductEntry& m_row;
  const std::string& m_location;
  const std::string& m_serial;
  const RestartTiming& m_timing;
  std::shared_ptr<std::atomic<uint64_t>> m_arrivals;
  void* m_watch = nullptr;
};

// Whether what the bus shows ends the wait: the tablet back (confirmed), or another tablet
// plugged in at its place (the updated one was pulled out before its return was seen).
bool Settled(const BusState& state, RestartConfirmation* result) {
  if (state.normal) {
    result->confirmed = true;
    result->release = state.release;
    if (result->serial.empty())
      result->serial = state.serial;  // a tablet found in its bootloader is known from now on
    return true;
  }
  if (state.other) {
    // That one's arrival confirms nothing.
    result->anotherTablet = true;
    result->otherSerial = state.otherSerial;
    return true;
  }
  return false;
}
}  // namespace

RestartTiming RestartTiming::Scaled(int64_t timeScale) {
  const int64_t scale = std::max<int64_t>(1, timeScale);
  RestartTiming timing;
  timing.leave = std::max(milliseconds(500), milliseconds(timing.leave.count() / scale));
  timing.back = std::max(milliseconds(2000), milliseconds(timing.back.count() / scale));
  return timing;
}

std::string VidPidUpper(int32_t vid, int32_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(vid & 0xFFFF),
                static_cast<unsigned>(pid & 0xFFFF));
  return text;
}

std::string ReleaseText(uint16_t release) {
  char text[16];
  std::snprintf(text, sizeof text, "%x.%02x", static_cast<unsigned>(release >> 8),
                static_cast<unsigned>(release & 0xFF));
  return text;
}

RestartConfirmation ConfirmRestart(QueuedWindow& window, CVarnBootLoaderDlg& dialog,
                                   IHidBackend& backend, const std::string& location,
                                   const RestartTiming& timing, bool verified, bool runWritten,
                                   const std::string& serial, bool station) {
  RestartConfirmation result;
  result.location = location;
  result.serial = serial;
  result.runApplications = runWritten ? 1 : 0;
  result.unwrittenRunApplications = runWritten ? 0 : 1;
  if (dialog.m_productIndex < 0 ||
      dialog.m_productIndex >= static_cast<int>(dialog.m_products.size())) {
    result.note = "the tablet's product row is unknown, so its return cannot be awaited";
    return result;
  }
  const ProductEntry row = dialog.m_products[static_cast<size_t>(dialog.m_productIndex)];
  const ReturnWatch watch{window, backend, row, location, serial, timing};
  const auto sendAgain = [&] {
    if (SendRunApplication(dialog, window, row))
      ++result.runApplications;
    else
      ++result.unwrittenRunApplications;
  };
  // The update's RUN_APPLICATION never left: a verified tablet waits for nothing else.
  if (!runWritten && verified)
    sendAgain();
  BusState state;
  for (;;) {
    watch.AwaitChange();
    if (interruptguard::Pending()) {
      result.interrupted = true;
      break;
    }
    state = Look(backend, row, location, serial);
    if (Settled(state, &result))
      break;
    // A bootloader still there after a verified flash gets RUN_APPLICATION again, a few times.
    if (!state.bootloader || !verified ||
        result.runApplications + result.unwrittenRunApplications >=
            RestartTiming::kMaxRunApplications)
      break;
    sendAgain();
  }
  if (!result.confirmed) {
    const std::string where = location.empty() ? "(by identity: the system tells no location)"
                                               : "at location " + location;
    result.note = NotBackNote(result, row, state, timing, verified, where, station);
  }
  return result;
}
