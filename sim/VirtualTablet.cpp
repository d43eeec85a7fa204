/*
 * Runs a SimTablet on the bus in real time. Host calls act on the tablet under m_mutex in the
 * caller's thread; what has to happen later becomes an event in m_events, ordered by due time,
 * which the worker in Run carries out. A restart is a chain of two events: the detach takes the
 * paths off the bus and schedules the return, which completes the restart and plugs in the paths
 * of the new mode. Each unplug raises m_generation, which makes events scheduled before it void.
 */
#include "sim/VirtualTablet.h"

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {
using Clock = std::chrono::steady_clock;
// Output reports the bus holds before a host's write waits: a whole PROGRAM_FLASH frame.
constexpr uint32_t kQueuedOutReports = 8;
}  // namespace

// Methods ending in Locked, and Handle, expect the caller to hold m_mutex. The bus is also called
// with it held, and the mutex is not recursive, so nothing the bus runs on that thread may call
// back into a locking method here.
class VirtualTablet::Impl final : public IVirtualHidDevice,
                                  public std::enable_shared_from_this<VirtualTablet::Impl> {
 public:
  Impl(VirtualHidBus& bus, const SimTabletConfig& config, const SimTiming& timing,
       const SimFaults& faults, uint32_t instance, const std::string& location)
      : m_bus(bus),
        m_tablet(config, timing, faults),
        m_instance(instance),
        m_location(location.empty() ? "sim-" + std::to_string(instance) : location) {}

  // Separate from the constructor because plugging in uses shared_from_this, which works only once
  // a shared_ptr owns the object.
  void Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    PlugCurrentLocked();
    m_worker = std::thread(&Impl::Run, this);
  }

  void Shutdown() {
    {
      // The lock ends with this block, before the join: the worker needs the mutex to see
      // m_stopping and leave its loop.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
      UnplugAllLocked();
      m_events.clear();
    }
    m_cv.notify_all();
    if (m_worker.joinable()) {
      m_worker.join();
    }
  }

  void OnOutputReport(const std::string& path, const uint8_t report[kHidReportSize]) override {
    // The host's write takes one report slot of the bus. Like a host controller that queues
    // transfers, the write returns once its report is queued and waits only while the queue
    // is full; the tablet acts on the report at once, and what it sends back is timed from
    // the report's slot. So a frame costs the host no sleep per report, and many tablets at
    // once cost the machine little, while every reply comes when it would on the wire.
    const uint32_t interval = m_tablet.Timing().reportIntervalMs;
    Clock::time_point slot = Clock::now();
    if (interval > 0) {
      {
        // Only the reservation of the slot is locked. The wait below runs unlocked, so the worker
        // can deliver replies meanwhile.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Slots follow one another without overlap: with a 1 ms interval, ten reports written at
        // time 0 get the slots 1 to 10 ms.
        m_lastOutSlot = std::max(slot, m_lastOutSlot) + std::chrono::milliseconds(interval);
        slot = m_lastOutSlot;
      }
      const auto queued = std::chrono::milliseconds(interval * kQueuedOutReports);
      // With that interval the queue is 8 ms deep: the report with slot 8 returns at once, the one
      // with slot 9 waits until 1 ms.
      if (slot - Clock::now() > queued) {
        std::this_thread::sleep_until(slot - queued);
      }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    int number = 0;
    // Checked after the wait, since the tablet may have been unplugged during it; the report is
    // then lost.
    if (m_stopping || !InterfaceOfLocked(path, &number)) {
      return;
    }
    // Skips the leading report ID byte, which Handle puts back as 0 on the way in.
    const SimOutput out = m_tablet.OnOutputReport(number, report + 1, kHidReportSize - 1);
    const Clock::time_point ready = slot + std::chrono::microseconds(out.busyUs);
    // Reports that come with a detach are not delivered. The paths stay listed until the event is
    // due, though the tablet is already off and ignores further reports.
    if (out.detach != SimDetach::kNone) {
      ScheduleLocked(ready, Event::kDetach, std::string(), nullptr);
      return;
    }
    // A late duplicate comes on its own time, after whatever the tablet sends meanwhile.
    for (const SimReport& body : out.lateReports) {
      ScheduleLocked(ready + std::chrono::microseconds(out.lateUs), Event::kInput, path, &body);
    }
    // The queue may hold just the late reports added above. If it holds more, an earlier event is
    // still waiting, and a direct delivery could overtake it.
    if (interval == 0 && out.busyUs == 0 && m_events.size() == out.lateReports.size()) {
      // An immediate answer with nothing before it goes onto the bus at once, not through
      // the worker: at zero delay the reply costs the host no thread switch of the tablet's.
      for (const SimReport& body : out.reports) {
        Event event{Event::kInput, path, body, m_generation};
        Handle(event);
      }
      m_cv.notify_all();
      return;
    }
    const auto step = std::chrono::milliseconds(interval);
    // Replies keep one interval between them across calls: with the last one due at 10 ms, a 1 ms
    // step and ready at 8 ms, two replies come at 11 and 12 ms. Late duplicates do not move
    // m_lastInDue.
    Clock::time_point due = std::max(ready, m_lastInDue + step);
    for (const SimReport& body : out.reports) {
      ScheduleLocked(due, Event::kInput, path, &body);
      m_lastInDue = due;
      due += step;
    }
  }

  bool OnGetIndexedString(const std::string& path, int index, uint8_t* buffer,
                          size_t length) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    int number = 0;
    if (m_stopping || !InterfaceOfLocked(path, &number)) {
      return false;
    }
    SimDetach detach = SimDetach::kNone;
    const bool ok = m_tablet.OnGetIndexedString(number, index, buffer, length, &detach);
    if (detach != SimDetach::kNone) {
      // Left to the worker, so the path disappears only after this request has released the lock,
      // not in the middle of it.
      ScheduleLocked(Clock::now(), Event::kDetach, std::string(), nullptr);
    }
    return ok;
  }

  void PullOut() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tablet.PullOut();
    UnplugAllLocked();
    // Also removes a pending return, so the tablet stays away until PlugIn.
    m_events.clear();
    m_cv.notify_all();
  }

  void PlugIn(SimMode mode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Needed when the tablet is still plugged in; its old paths would otherwise stay listed beside
    // the new ones.
    UnplugAllLocked();
    m_events.clear();
    m_tablet.PlugIn(mode);
    PlugCurrentLocked();
    m_cv.notify_all();
  }

  // The function runs with the lock held, so it must use only the SimTablet it is given and not
  // call Mode, Paths or the waits of the VirtualTablet.
  void With(const std::function<void(SimTablet&)>& f) {
    std::lock_guard<std::mutex> lock(m_mutex);
    f(m_tablet);
  }

  // The condition is checked under the lock, first at once and then after each notify, so it must
  // use the Locked methods, and code that changes the mode or the events has to notify m_cv.
  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, timeout, done);
  }

  SimMode ModeLocked() const { return m_plugged.empty() ? SimMode::kOff : m_tablet.Mode(); }
  // An event leaves the map before it is handled, but the lock is held throughout and a detach
  // adds its return within it, so a waiter sees no idle moment in the middle of a restart.
  bool IdleLocked() const { return m_events.empty(); }

  std::vector<std::string> Paths() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> paths;
    for (const auto& entry : m_plugged) {
      paths.push_back(entry.first);
    }
    return paths;
  }

  const std::string& Location() const { return m_location; }

  // Reads only values fixed at construction, so it takes no lock. The number is ignored for the
  // bootloader, whose interface comes from the config.
  std::string PathOf(SimMode mode, int number) const {
    const SimTabletConfig& c = m_tablet.Config();
    if (mode == SimMode::kBootloader) {
      return MakeVirtualHidPath(c.bootVendorId, c.bootProductId, c.bootInterface, m_instance);
    }
    return MakeVirtualHidPath(c.normalVendorId, c.normalProductId, number, m_instance);
  }

 private:
  struct Event {
    enum Kind { kInput, kDetach, kReturn } kind;
    std::string path;
    SimReport body;
    uint64_t generation;
  };

  void ScheduleLocked(Clock::time_point due, Event::Kind kind, const std::string& path,
                      const SimReport* body) {
    Event event{kind, path, body ? *body : SimReport{}, m_generation};
    // The sequence number keeps events with the same due time in the order they were scheduled;
    // with the time alone as key, the map would refuse the second one.
    m_events.emplace(std::make_pair(due, m_sequence++), std::move(event));
    m_cv.notify_all();
  }

  bool InterfaceOfLocked(const std::string& path, int* number) const {
    for (const auto& entry : m_plugged) {
      if (entry.first == path) {
        *number = entry.second;
        return true;
      }
    }
    return false;
  }

  // Plugs in nothing while the tablet is off, since it then lists no interfaces.
  void PlugCurrentLocked() {
    for (const SimInterfaceDesc& desc : m_tablet.Interfaces()) {
      const std::string path = PathOf(m_tablet.Mode(), desc.number);
      m_plugged.emplace_back(path, desc.number);
      VirtualHidTraits traits;
      traits.releaseNumber = desc.releaseNumber;
      traits.serial = m_tablet.Config().serial;
      traits.reports = {desc.inputBytes, desc.outputBytes, false};
      m_bus.Plug(path, desc.vendorId, desc.productId, shared_from_this(), m_location, traits);
    }
  }

  void UnplugAllLocked() {
    for (const auto& entry : m_plugged) {
      m_bus.Unplug(entry.first);
    }
    m_plugged.clear();
    ++m_generation;  // whatever was on its way is lost with the device
    // The next reply after a return is timed from its own report, not from replies lost with the
    // unplug.
    m_lastInDue = Clock::time_point();
  }

  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
      if (m_events.empty()) {
        m_cv.wait(lock);
        continue;
      }
      const auto first = m_events.begin();
      if (first->first.first > Clock::now()) {
        const Clock::time_point due = first->first.first;  // the node may go while waiting
        // Wakes early when something is scheduled or cleared; the loop then looks again for the
        // first event.
        m_cv.wait_until(lock, due);
        continue;
      }
      // Taken out before it is handled, because handling a detach adds to the map.
      Event event = std::move(first->second);
      m_events.erase(first);
      // For example, replies scheduled in generation 3 are discarded once a detach has raised it
      // to 4.
      if (event.generation == m_generation) {
        Handle(event);
      }
      m_cv.notify_all();
    }
  }

  void Handle(const Event& event) {
    switch (event.kind) {
      case Event::kInput: {
        uint8_t report[kHidReportSize];
        report[0] = 0;
        std::memcpy(report + 1, event.body.data(), event.body.size());
        m_bus.DeliverInputReport(event.path, report);
        break;
      }
      case Event::kDetach:
        // Must come before the return is scheduled: the event then carries the new generation, and
        // with the old one Run would discard it and the tablet would never come back.
        UnplugAllLocked();
        if (m_tablet.RestartPending()) {
          ScheduleLocked(Clock::now() + std::chrono::milliseconds(m_tablet.RestartMs()),
                         Event::kReturn, std::string(), nullptr);
        }
        break;
      case Event::kReturn:
        m_tablet.CompleteRestart();
        PlugCurrentLocked();
        break;
    }
  }

  VirtualHidBus& m_bus;
  SimTablet m_tablet;
  const uint32_t m_instance;
  const std::string m_location;

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::thread m_worker;
  bool m_stopping = false;
  std::vector<std::pair<std::string, int>> m_plugged;  // path, interface number
  std::map<std::pair<Clock::time_point, uint64_t>, Event> m_events;
  uint64_t m_sequence = 0;
  uint64_t m_generation = 0;
  Clock::time_point m_lastOutSlot;
  Clock::time_point m_lastInDue;
};

VirtualTablet::VirtualTablet(VirtualHidBus& bus, const SimTabletConfig& config,
                             const SimTiming& timing, const SimFaults& faults, uint32_t instance,
                             const std::string& location)
    : m_impl(std::make_shared<Impl>(bus, config, timing, faults, instance, location)) {
  m_impl->Start();
}

// Stops the worker explicitly, because the bus is handed shared pointers to the Impl, and
// releasing this one need not destroy it.
VirtualTablet::~VirtualTablet() {
  m_impl->Shutdown();
}

std::string VirtualTablet::Location() const {
  return m_impl->Location();
}

void VirtualTablet::PullOut() {
  m_impl->PullOut();
}
void VirtualTablet::PlugIn(SimMode mode) {
  m_impl->PlugIn(mode);
}
void VirtualTablet::With(const std::function<void(SimTablet&)>& f) {
  m_impl->With(f);
}

SimMode VirtualTablet::Mode() {
  SimMode mode = SimMode::kOff;
  // Borrows the lock of WaitFor: the condition is true at its first check, so this reads the mode
  // without waiting.
  m_impl->WaitFor(
      [&] {
        mode = m_impl->ModeLocked();
        return true;
      },
      std::chrono::milliseconds(0));
  return mode;
}

bool VirtualTablet::WaitForMode(SimMode mode, std::chrono::milliseconds timeout) {
  return m_impl->WaitFor([&] { return m_impl->ModeLocked() == mode; }, timeout);
}

// Idle means only that no event is queued; a tablet that was pulled out is idle too.
bool VirtualTablet::WaitIdle(std::chrono::milliseconds timeout) {
  return m_impl->WaitFor([&] { return m_impl->IdleLocked(); }, timeout);
}

std::vector<std::string> VirtualTablet::Paths() {
  return m_impl->Paths();
}

std::string VirtualTablet::PathOf(SimMode mode, int number) const {
  return m_impl->PathOf(mode, number);
}
