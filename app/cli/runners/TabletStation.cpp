#include "app/cli/runners/TabletStation.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "app/cli/ExitStatus.h"
#include "app/cli/pipeline/InterruptGuard.h"
#include "app/cli/pipeline/TabletListing.h"
#include "app/cli/render/RunEvents.h"
#include "app/frontend/FrontEndSetup.h"
#include "link/WindowTarget.h"
#include "link/hid/HidBackend.h"

// Takes the backend's removal broadcasts (the console program has no window of its own).
class TabletStation::RemovalInbox final : public IWindowTarget {
 public:
  explicit RemovalInbox(TabletStation& station) : m_station(station) {}
  void PostWindowMessage(uint32_t, uintptr_t, const uint8_t*, size_t) override {}
  void PostDeviceBroadcast(uint32_t eventType, uint32_t deviceType,
                           const std::string& path) override {
    if (eventType == DBT_DEVICEREMOVECOMPLETE && deviceType == DBT_DEVTYP_DEVICEINTERFACE)
      m_station.OnRemoval(path);
  }

 private:
  TabletStation& m_station;
};

TabletStation::TabletStation(FrontEndSetup& setup, const FrontEndOptions& options,
                             const RunInputs& inputs, IRunEvents& events)
    : m_setup(setup), m_options(options), m_inputs(inputs), m_events(events) {}

TabletStation::~TabletStation() {
  Stop();
  Reap(true);
}

void TabletStation::Wake() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_news;
  m_changed.notify_all();
}

void TabletStation::Stop() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_stop = true;
  ++m_news;
  m_changed.notify_all();
}

void TabletStation::OnRemoval(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_removed.push_back(path);
  ++m_news;
  m_changed.notify_all();
}

int TabletStation::Run() {
  if (const int status = LoadProductRows(m_options, m_events, &m_rows))
    return status;
  IHidBackend& backend = m_setup.Backend();
  RemovalInbox inbox(*this);
  void* registration = backend.RegisterNotifications(&inbox);
  void* watch = backend.WatchArrivals([this] { Wake(); });
  // Ctrl-C ends the station cleanly whenever it comes: it is only recorded, and wakes the loop.
  InterruptDeferral deferral;
  deferral.Set(true);
  interruptguard::SetListener([this] { Wake(); });
  m_events.Watching();

  uint64_t seen = 0;
  Scan();
  for (;;) {
    std::vector<std::string> removed;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      const auto news = [&] { return m_news != seen || m_stop || interruptguard::Pending(); };
      if (watch != nullptr)
        m_changed.wait(lock, news);
      else
        m_changed.wait_for(lock, std::chrono::seconds(1), news);
      seen = m_news;
      removed.swap(m_removed);
      if (m_stop || interruptguard::Pending())
        break;
      // A tablet that waits to be unplugged is free again once every interface it had is gone:
      // while an unplug is under way, the interfaces not yet removed are still listed, and are
      // that tablet. Removals are taken before the updates that ended: the bootloader that left
      // during an update is no removal of the tablet that came back.
      for (auto it = m_slots.begin(); it != m_slots.end();) {
        std::vector<std::string>& paths = it->second.paths;
        const bool had = !paths.empty();
        if (!it->second.updating) {
          paths.erase(std::remove_if(paths.begin(), paths.end(),
                                     [&](const std::string& kept) {
                                       return std::any_of(removed.begin(), removed.end(),
                                                          [&](const std::string& path) {
                                                            return SameInterfacePath(path, kept);
                                                          });
                                     }),
                      paths.end());
        }
        const bool gone = !it->second.updating && had && paths.empty();
        it = gone ? m_slots.erase(it) : std::next(it);
      }
    }
    Reap(false);
    Scan();
  }

  // Each tablet under way sees the interrupt on its own and stops; the station tells how many
  // did once they all have (their notes come first).
  Reap(true);
  // A stop with no tablet under way is the station's normal end, no error.
  if (interruptguard::Pending() && m_stopped == 0) {
    m_events.Note("", "interrupted: the station ends");
  } else if (interruptguard::Pending()) {
    RunError error;
    error.text =
        "interrupted: the station ends; " +
        (m_stopped == 1 ? std::string("1 tablet was stopped in its update")
                        : std::to_string(m_stopped) + " tablets were stopped in their updates");
    error.status = exitstatus::kInterrupted;
    m_events.Failure(error);
  }
  interruptguard::SetListener(nullptr);
  backend.UnwatchArrivals(watch);
  backend.UnregisterNotifications(registration);

  const int status = m_stopped > 0  ? exitstatus::kInterrupted
                     : m_failed > 0 ? exitstatus::kSomeTabletsFailed
                                    : exitstatus::kSuccess;
  m_events.StationEnded(status, m_tablets, m_failed);
  return status;
}

void TabletStation::Scan() {
  std::vector<std::string> refused;
  const std::vector<PresentTablet> tablets =
      FindPresentTablets(m_setup.Backend(), m_rows, &refused);
  for (const std::string& why : refused) {
    if (m_refusalsTold.insert(why).second)
      m_events.Note("", "not taken as a tablet's bootloader: " + why);
  }
  std::map<std::string, std::string> present;  // location, serial number
  for (const PresentTablet& tablet : tablets)
    present[tablet.location] = tablet.serial;

  std::lock_guard<std::mutex> lock(m_mutex);
  // An ended tablet no longer listed at its place has been unplugged (also where the backend
  // tells no removals, or the removal was missed); one with another serial number there now
  // was unplugged and another one plugged in, maybe before the update's end was taken.
  for (auto it = m_slots.begin(); it != m_slots.end();) {
    const auto there = present.find(it->first);
    const bool gone =
        there == present.end() || (!it->second.serial.empty() && !there->second.empty() &&
                                   there->second != it->second.serial);
    it = !it->second.updating && gone ? m_slots.erase(it) : std::next(it);
  }
  if (m_stop || interruptguard::Pending())
    return;
  for (const PresentTablet& tablet : tablets) {
    if (!m_options.run.location.empty() && tablet.location != m_options.run.location)
      continue;
    if (!tablet.hasLocation) {
      // Without a location the tablet cannot be followed through its restart into the
      // bootloader, nor told from the next one plugged in.
      if (std::find(m_unlocated.begin(), m_unlocated.end(), tablet.location) == m_unlocated.end()) {
        m_unlocated.push_back(tablet.location);
        m_events.Error("", "the system tells no USB location for " + tablet.location +
                               ": --watch leaves that tablet alone (update it without --watch)");
      }
      continue;
    }
    if (m_slots.count(tablet.location) != 0)
      continue;
    if (KnownAsUpdated(tablet, tablets)) {
      // Back after a re-enumeration or a replug: left alone until it leaves again.
      Slot& slot = m_slots[tablet.location];
      slot.updating = false;
      slot.paths = PathsAt(tablet.location, tablet.serial, tablet.row);
      slot.serial = tablet.serial;
      m_events.Status(
          tablet.location,
          "updated and verified here before" +
              (tablet.serial.empty() ? std::string() : " (serial " + tablet.serial + ")") +
              ": left alone until it is unplugged");
      continue;
    }
    m_updated.erase(tablet.location);  // another tablet takes the place
    Start(tablet, tablets);
  }
}

bool TabletStation::KnownAsUpdated(const PresentTablet& tablet,
                                   const std::vector<PresentTablet>& present) {
  // A bootloader is a tablet whose update is not done, whoever it is.
  if (tablet.bootloader)
    return false;
  if (!tablet.serial.empty()) {
    if (m_repeatedSerials.count(tablet.serial) != 0)
      return false;
    const bool unique = std::count_if(present.begin(), present.end(), [&](const PresentTablet& t) {
                          return t.serial == tablet.serial;
                        }) == 1;
    const auto known = m_updatedSerials.find(tablet.serial);
    if (unique && known == m_updatedSerials.end())
      return false;
    // The same serial number on two tablets at once, or on one that shows another release than
    // the tablet verified here came back with: another unit with the same string.
    if (!unique || (known->second != 0 && known->second != tablet.release)) {
      ForgetSerial(tablet.serial);
      return false;
    }
    return true;
  }
  const auto known = m_updated.find(tablet.location);
  return known != m_updated.end() && known->second.row == tablet.row &&
         (!known->second.releaseKnown || known->second.release == tablet.release);
}

void TabletStation::ForgetSerial(const std::string& serial) {
  m_updatedSerials.erase(serial);
  if (!m_repeatedSerials.insert(serial).second)
    return;
  m_repeatedOrder.push_back(serial);
  if (m_repeatedOrder.size() > kRememberedSerials) {
    m_repeatedSerials.erase(m_repeatedOrder.front());
    m_repeatedOrder.pop_front();
  }
}

void TabletStation::RememberUpdated(const std::string& location, const TabletResult& result) {
  const bool verified =
      result.status == exitstatus::kSuccess || result.status == exitstatus::kNotBack;
  if (!verified || !result.confirmed) {
    m_updated.erase(location);
    return;
  }
  const std::string& serial = result.serial.empty() ? result.restart.serial : result.serial;
  // The release it came back with; where its return was not seen, the image's, which a
  // verified tablet runs once started (0: unknown).
  const uint16_t release = result.restart.confirmed ? result.restart.release : result.imageRelease;
  if (!serial.empty() && m_repeatedSerials.count(serial) == 0) {
    if (m_updatedSerials.emplace(serial, release).second) {
      m_updatedOrder.push_back(serial);
      if (m_updatedOrder.size() > kRememberedSerials) {
        m_updatedSerials.erase(m_updatedOrder.front());
        m_updatedOrder.pop_front();
      }
    } else {
      m_updatedSerials[serial] = release;
    }
  }
  if (result.restart.anotherTablet) {
    m_updated.erase(location);  // the tablet there now is another one
    return;
  }
  Updated updated;
  updated.row = result.row;
  updated.releaseKnown = release != 0;
  updated.release = release;
  m_updated[location] = updated;
}

void TabletStation::Start(const PresentTablet& tablet, const std::vector<PresentTablet>& present) {
  TabletUpdateSettings settings = TabletSettingsFor(m_options, m_inputs);
  settings.location = tablet.location;
  settings.followRestart = true;
  settings.station = true;
  // The tablet as listed now: its update is pinned to its place and follows its plan. A board
  // found in its bootloader is taken by its bootloader identity (or --row) alone.
  const TabletIdentity identity = IdentityOf(m_options, m_rows, tablet, present);
  const std::string location = tablet.location;
  Slot& slot = m_slots[location];  // under m_mutex
  slot.listedSerial = tablet.serial;
  slot.thread = std::thread([this, &slot, settings, identity, location] {
    TabletResult result = UpdateTablet(m_setup, m_options, identity, settings, m_events, location);
    std::lock_guard<std::mutex> lock(m_mutex);
    slot.result = std::move(result);
    slot.finished = true;
    ++m_news;
    m_changed.notify_all();
  });
}

void TabletStation::Reap(bool all) {
  std::vector<std::pair<std::string, Slot*>> ended;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& entry : m_slots) {
      if (entry.second.updating && (all || entry.second.finished))
        ended.emplace_back(entry.first, &entry.second);
    }
  }
  for (auto& entry : ended) {
    Slot& slot = *entry.second;
    if (slot.thread.joinable())
      slot.thread.join();
    TabletResult result;
    std::string listed;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      result = slot.result;
      listed = slot.listedSerial;
    }
    const std::string serial = result.serial.empty() ? result.restart.serial : result.serial;
    // The tablet's interfaces now, before another look can free its place; not those of
    // another tablet plugged in there meanwhile.
    std::vector<std::string> paths = PathsAt(entry.first, serial, result.row);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      RememberUpdated(entry.first, result);
      if (result.restart.anotherTablet || paths.empty()) {
        // Another tablet was plugged in while this one restarted, or it has left its place
        // (pulled out, not back): the place is free for the next one.
        m_slots.erase(entry.first);
        ++m_news;
      } else {
        slot.paths = std::move(paths);
        slot.serial = serial;
        slot.updating = false;
      }
    }
    ++m_tablets;
    if (result.status != exitstatus::kSuccess)
      ++m_failed;
    if (result.status == exitstatus::kInterrupted)
      ++m_stopped;
    // The tablet the summary is about: the one the update found, else the one listed when it
    // started.
    m_events.TabletSummary(entry.first, serial.empty() ? listed : serial, result.status,
                           result.text);
  }
}

std::vector<std::string> TabletStation::PathsAt(const std::string& location,
                                                const std::string& serial, int row) {
  IHidBackend& backend = m_setup.Backend();
  const ProductEntry* model = row >= 0 && static_cast<size_t>(row) < m_rows.size()
                                  ? &m_rows[static_cast<size_t>(row)]
                                  : nullptr;
  const auto ofModel = [model](const HidInterfaceInfo& info) {
    return model == nullptr ||
           (info.vendorId == model->normalVid && info.productId == model->normalPid) ||
           (info.vendorId == model->bootVid && info.productId == model->bootPid);
  };
  std::vector<std::string> paths;
  for (const HidInterfaceInfo& info : backend.ListInterfaces()) {
    if (info.location == location && ofModel(info) &&
        (serial.empty() || info.serial.empty() || info.serial == serial))
      paths.push_back(info.path);
  }
  return paths;
}

int RunTabletStation(FrontEndSetup& setup, const FrontEndOptions& options, const RunInputs& inputs,
                     IRunEvents& events) {
  TabletStation station(setup, options, inputs, events);
  return station.Run();
}
