/*
 * Simulates a HID bus in memory: devices are plugged in under a path, and each open handle gets
 * its own queue of input reports. Input goes from DeliverInputReport into the queue of every
 * handle open on the interface, where ReadReport waits for it; output goes from WriteReport to the
 * device on the writer's own thread, once no hold keeps it back. The core's mutex guards the lists
 * and each handle's mutex its queue and flags. When both are needed the core's is taken first, so
 * code holding a handle's mutex must not call anything that takes the core's. Windows and arrival
 * watches have a third mutex, and are told of a change only after the core's is released.
 */
#include "link/hid/virtual/VirtualHidBus.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>

#include "link/WindowTarget.h"

namespace {
using Report = std::array<uint8_t, kHidReportSize>;

// Changes A to Z only and leaves other bytes alone, so the result does not depend on the locale.
std::string LowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return s;
}

struct VirtualInterface {
  std::string path;
  std::string key;  // lower-case path: the system's paths are case-insensitive
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::string location;
  VirtualHidTraits traits;  // set before the interface is listed, then never changed
  std::shared_ptr<IVirtualHidDevice> device;
  // Counts every Open since this plug and is not lowered when a handle closes; a replug makes a
  // new interface that starts at 0.
  size_t opens = 0;  // under the core's mutex
  // Cleared under the core's mutex; read without it. Each handle's reader is then told under
  // the handle's own mutex, so no wait misses the change.
  std::atomic<bool> present{true};
};

// One open handle. Its reader waits under the handle's own mutex, so the handles of many
// devices never wait for each other.
struct HandleState {
  // Shared, so the handle can still read the interface's fields after it is unplugged.
  std::shared_ptr<VirtualInterface> iface;
  std::mutex mutex;
  std::deque<Report> queue;         // guarded by `mutex`
  bool wake = false;                // guarded by `mutex`; taken by the next read's end
  int waitingReads = 0;             // guarded by `mutex`
  int pendingWrites = 0;            // guarded by `mutex`
  std::condition_variable changed;  // its reader waits here, under `mutex`

  // Wakes the reader to look again (after a change it cannot miss: made before this call).
  void Notify() {
    { std::lock_guard<std::mutex> lock(mutex); }
    // Passing through the mutex first means that a reader which checked its condition before the
    // change is asleep by now. Without that, this call could fall between its check and its sleep
    // and be lost.
    changed.notify_all();
  }
};
}  // namespace

// Shared by the bus and every open device, so a handle that outlives the bus still has valid
// mutexes and lists to work with.
struct VirtualHidBus::Core {
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<VirtualInterface>> interfaces;  // present, in listing order
  std::unordered_map<std::string, std::shared_ptr<VirtualInterface>> byKey;  // the same, by key
  std::vector<std::shared_ptr<HandleState>> handles;                         // open
  // Kept by path and not by interface: a hold can be set before the device is plugged in, and it
  // stays through an unplug and replug.
  std::map<std::string, VirtualHidBus::WriteHold> holds;                     // by lower-case path
  // Counts HoldWrites calls, so a pending write looks again. Atomic: a pending write reads it
  // under its handle's mutex, which is never held while the bus's mutex is taken.
  std::atomic<uint64_t> holdChanges{0};

  // Returns a copy, so the caller runs the hold without the bus's mutex; null when the path has
  // none.
  VirtualHidBus::WriteHold HoldOf(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = holds.find(key);
    return found != holds.end() ? found->second : nullptr;
  }

  std::mutex notifyMutex;  // held while posting, so an unregistered window gets nothing more
  std::map<uintptr_t, IWindowTarget*> windows;
  std::map<uintptr_t, std::function<void()>> arrivalWatches;
  // Starts at 1, so an id cast to a pointer is never null. Windows and watches draw from the same
  // counter, so an id of one kind is never found in the other's map.
  uintptr_t nextRegistration = 1;

  // The open handles of the interface at `path`.
  std::vector<std::shared_ptr<HandleState>> HandlesOf(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex);
    const std::string key = LowerAscii(path);
    std::vector<std::shared_ptr<HandleState>> found;
    for (const std::shared_ptr<HandleState>& h : handles) {
      if (h->iface->key == key)
        found.push_back(h);
    }
    return found;
  }

  // The caller must hold `mutex`. Null when nothing is plugged in at the path, whatever its letter
  // case.
  std::shared_ptr<VirtualInterface> FindLocked(const std::string& path) const {
    const auto found = byKey.find(LowerAscii(path));
    return found != byKey.end() ? found->second : nullptr;
  }

  // Windows hear of every event, watches only of arrivals. The callbacks run under notifyMutex, so
  // they must not register or unregister anything on this bus; listing and opening use the other
  // mutex and are fine.
  void Broadcast(uint32_t eventType, const std::string& path) {
    std::lock_guard<std::mutex> lock(notifyMutex);
    for (const auto& entry : windows) {
      entry.second->PostDeviceBroadcast(eventType, DBT_DEVTYP_DEVICEINTERFACE, path);
    }
    if (eventType == DBT_DEVICEARRIVAL) {
      for (const auto& entry : arrivalWatches) {
        entry.second();
      }
    }
  }
};

namespace {
class VirtualHidDevice final : public IHidDevice {
 public:
  VirtualHidDevice(std::shared_ptr<VirtualHidBus::Core> core, std::shared_ptr<HandleState> state)
      : m_core(std::move(core)), m_state(std::move(state)) {}

  // Taking the handle off the list ends deliveries and counts for it. A delivery that has already
  // copied the list still owns the state, so it finishes on a live object.
  ~VirtualHidDevice() override {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    auto& handles = m_core->handles;
    handles.erase(std::remove(handles.begin(), handles.end(), m_state), handles.end());
  }

  // Fails once the interface is gone, leaving the outputs untouched, even though the values are
  // still in memory.
  bool GetAttributes(uint16_t* vendorId, uint16_t* productId,
                     uint16_t* releaseNumber = nullptr) override {
    if (!m_state->iface->present) {
      return false;
    }
    *vendorId = m_state->iface->vendorId;
    *productId = m_state->iface->productId;
    if (releaseNumber) {
      *releaseNumber = m_state->iface->traits.releaseNumber;
    }
    return true;
  }

  bool GetReportSizes(HidReportSizes* sizes) override {
    if (!m_state->iface->present) {
      return false;
    }
    *sizes = m_state->iface->traits.reports;
    return true;
  }

  std::string LastError() const override {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_lastError;
  }

  bool GetIndexedString(int index, uint8_t* buffer, size_t length) override {
    if (!Present()) {
      return false;
    }
    // Called with no mutex held, so the device may use the bus from inside.
    return m_state->iface->device->OnGetIndexedString(m_state->iface->path, index, buffer, length);
  }

  // Refuses at once when the interface is gone or has no output report, then waits out any hold.
  // True means the device was handed the report.
  bool WriteReport(const uint8_t report[kHidReportSize]) override {
    {
      std::lock_guard<std::mutex> lock(m_state->mutex);
      if (!m_state->iface->present) {
        m_lastError = "the device is gone";
        return false;
      }
      if (m_state->iface->traits.reports.output == 0) {
        m_lastError = "the device refused the report (it has no output report)";
        return false;
      }
    }
    if (!AwaitTaken(report)) {
      return false;
    }
    // No mutex is held here, so the device can answer from within this call through
    // DeliverInputReport, which takes both the bus's and the handle's.
    m_state->iface->device->OnOutputReport(m_state->iface->path, report);
    return true;
  }

  // A negative timeout waits without limit, and 0 only looks at what is there. A read ends with a
  // report, a wake, the interface going or the time running out; only the first gives true.
  bool ReadReport(uint8_t report[kHidReportSize], int timeoutMs) override {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    // A read on an interface already gone waits out its time (or a wake) like a read that got
    // nothing; one in progress when the interface goes ends at once.
    const bool wasPresent = m_state->iface->present;
    const auto ready = [this, wasPresent] {
      return m_state->wake || (wasPresent && (!m_state->iface->present || !m_state->queue.empty()));
    };
    ++m_state->waitingReads;
    if (timeoutMs < 0) {
      m_state->changed.wait(lock, ready);
    } else {
      m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    --m_state->waitingReads;
    // Cleared however the read ended. A wake sent while nobody reads therefore ends the next read
    // at once, and if a report is queued as well, that read returns the report and the wake is
    // used up.
    m_state->wake = false;
    // Reports still queued when the interface goes are not handed out.
    if (!m_state->iface->present || m_state->queue.empty()) {
      return false;
    }
    std::memcpy(report, m_state->queue.front().data(), kHidReportSize);
    m_state->queue.pop_front();
    return true;
  }

  // Waits while the device holds `report`: true once it takes it, false when a wake cancels the
  // write or the interface goes.
  bool AwaitTaken(const uint8_t report[kHidReportSize]) {
    for (;;) {
      // The count must be read before the hold. If HoldWrites runs between the two, the count no
      // longer matches and the wait below ends at once; read the other way round, the write could
      // sleep on a hold already replaced.
      const uint64_t changes = m_core->holdChanges.load();
      const VirtualHidBus::WriteHold hold = m_core->HoldOf(m_state->iface->key);
      // The hold is asked once per round and runs without a mutex. While it says true the write
      // stays pending, and it is not asked again until HoldWrites is called, so a hold that would
      // now decide otherwise has to be set anew.
      if (!hold || !hold(report)) {
        return true;
      }
      std::unique_lock<std::mutex> lock(m_state->mutex);
      ++m_state->pendingWrites;
      // A wake ends the wait, and is left for the reader too.
      m_state->changed.wait(lock, [&] {
        return m_state->wake || !m_state->iface->present || m_core->holdChanges.load() != changes;
      });
      --m_state->pendingWrites;
      // Checked before presence, so a wake that comes together with an unplug is reported as a
      // cancelled write.
      if (m_state->wake) {
        m_lastError = "a report write to " + m_state->iface->path + " was cancelled for a wake";
        return false;
      }
      if (!m_state->iface->present) {
        m_lastError = "the device is gone";
        return false;
      }
    }
  }

  // The flag is set under the mutex and stays set, so the wake also counts when no read or write
  // is waiting yet.
  void WakeRead() override {
    {
      std::lock_guard<std::mutex> lock(m_state->mutex);
      m_state->wake = true;
    }
    m_state->changed.notify_all();
  }

 private:
  bool Present() const { return m_state->iface->present; }

  // Keeps the lists alive for the destructor, which may run after the bus is gone.
  std::shared_ptr<VirtualHidBus::Core> m_core;
  std::shared_ptr<HandleState> m_state;
  std::string m_lastError;  // guarded by the handle's mutex
};
}  // namespace

namespace {
constexpr char kSimPrefix[] = "sim:";
constexpr char kSimInterface[] = "/input";
}  // namespace

// Off Windows, vendor 0x1A2B, product 0x3C01, interface 2 and instance 7 give
// "sim:0003:1A2B:3C01.0007/input2"; a negative interface number leaves out "/input2". On Windows
// the same interface appears as "mi_02". The instance keeps apart devices that share vendor and
// product.
std::string MakeVirtualHidPath(uint16_t vendorId, uint16_t productId, int interfaceNumber,
                               uint32_t instance) {
  char text[160];
#ifdef _WIN32
  if (interfaceNumber >= 0) {
    std::snprintf(text, sizeof text,
                  "\\\\?\\hid#vid_%04x&pid_%04x&mi_%02d#7&%08x&0&0000#"
                  "{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  vendorId, productId, interfaceNumber, instance);
  } else {
    std::snprintf(text, sizeof text,
                  "\\\\?\\hid#vid_%04x&pid_%04x#6&%08x&0&0000#"
                  "{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  vendorId, productId, instance);
  }
#else
  // BUS:VID:PID.INSTANCE (bus 0003: USB), as Linux names a HID device, and "inputN" for the
  // USB interface, as in its physical path.
  const int length = std::snprintf(text, sizeof text, "%s0003:%04X:%04X.%04X", kSimPrefix, vendorId,
                                   productId, static_cast<unsigned>(instance));
  // The suffix is added only if the first part was written whole; otherwise the remaining size
  // would be wrong.
  if (interfaceNumber >= 0 && length > 0 && static_cast<size_t>(length) < sizeof text) {
    std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "%s%d", kSimInterface,
                  interfaceNumber);
  }
#endif
  return text;
}

// Reads back what MakeVirtualHidPath wrote: a "sim:" path by its "/inputN" ending, any other by
// PathNamesInterface.
bool VirtualHidBus::InterfaceMatches(const std::string& path, int interfaceNumber) const {
  if (path.rfind(kSimPrefix, 0) != 0)
    return PathNamesInterface(path, interfaceNumber);
  // A negative number asks for no particular interface, so every "sim:" path matches.
  if (interfaceNumber < 0)
    return true;
  const size_t at = path.rfind(kSimInterface);
  if (at == std::string::npos)
    return false;
  // The number's digits, whatever follows them.
  int number = 0;
  size_t digits = 0;
  // Starts just behind "/input" and stops at the first non-digit: "/input12" goes 1, then 1 * 10 +
  // 2 = 12. The limit of four digits also keeps the number from overflowing.
  for (size_t i = at + sizeof kSimInterface - 1; i < path.size() && digits < 4; ++i, ++digits) {
    if (path[i] < '0' || path[i] > '9')
      break;
    number = number * 10 + (path[i] - '0');
  }
  // Without digits the number would still be 0 and pass for interface 0, so at least one is
  // required; four or more match nothing.
  return digits > 0 && digits < 4 && number == interfaceNumber;
}

VirtualHidBus::VirtualHidBus() : m_core(std::make_shared<Core>()) {}

// Works like unplugging everything, but posts no removals. Pending reads and held writes end with
// a failure, and devices still open remain valid objects that fail from then on.
VirtualHidBus::~VirtualHidBus() {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  for (const auto& iface : m_core->interfaces) {
    iface->present = false;
  }
  m_core->interfaces.clear();
  m_core->byKey.clear();
  for (const auto& handle : m_core->handles) {
    handle->Notify();
  }
}

// False, with nothing changed, when the path is already taken in any letter case.
bool VirtualHidBus::Plug(const std::string& path, uint16_t vendorId, uint16_t productId,
                         std::shared_ptr<IVirtualHidDevice> device, const std::string& location,
                         const VirtualHidTraits& traits) {
  {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    if (m_core->FindLocked(path)) {
      return false;
    }
    auto iface = std::make_shared<VirtualInterface>();
    iface->path = path;
    iface->key = LowerAscii(path);
    iface->vendorId = vendorId;
    iface->productId = productId;
    iface->location = location;
    iface->traits = traits;
    iface->device = std::move(device);
    m_core->byKey[iface->key] = iface;
    // Appending keeps the listing in plug order. The move empties `iface`, so it has to come after
    // the line that uses its key.
    m_core->interfaces.push_back(std::move(iface));
  }
  // Sent after the lock is released and the interface is listed, so a watch that lists or opens at
  // once finds it and does not deadlock.
  m_core->Broadcast(DBT_DEVICEARRIVAL, path);
  return true;
}

std::string VirtualHidBus::LocationOf(const std::string& path) const {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  const auto iface = m_core->FindLocked(path);
  return iface ? iface->location : std::string();
}

// Handles open on the interface stay dead even if the same path is plugged in again, since that
// makes a new interface; they have to be opened anew.
bool VirtualHidBus::Unplug(const std::string& path) {
  std::string removedPath;
  {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    auto iface = m_core->FindLocked(path);
    if (!iface) {
      return false;
    }
    // Must come before the Notify calls, or a woken reader would still see the interface as
    // present and go back to sleep.
    iface->present = false;
    // The spelling used at Plug, which may differ in case from the caller's, is what the windows
    // are told.
    removedPath = iface->path;
    m_core->byKey.erase(iface->key);
    auto& list = m_core->interfaces;
    list.erase(std::remove(list.begin(), list.end(), iface), list.end());
    for (const auto& handle : m_core->handles) {
      if (handle->iface == iface) {
        handle->Notify();  // its pending reads fail now
      }
    }
  }
  m_core->Broadcast(DBT_DEVICEREMOVECOMPLETE, removedPath);
  return true;
}

// An empty `hold` lifts the one in place. The path need not be plugged in.
void VirtualHidBus::HoldWrites(const std::string& path, WriteHold hold) {
  std::vector<std::shared_ptr<HandleState>> handles;
  {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    const std::string key = LowerAscii(path);
    if (hold) {
      m_core->holds[key] = std::move(hold);
    } else {
      m_core->holds.erase(key);
    }
    // Raised under the same lock as the change to the map, and before the handles are woken: a
    // pending write compares this count to decide whether to ask again.
    ++m_core->holdChanges;
    for (const auto& handle : m_core->handles) {
      if (handle->iface->key == key) {
        handles.push_back(handle);
      }
    }
  }
  for (const auto& handle : handles) {
    handle->Notify();  // its pending writes look at the hold again
  }
}

// Counts writes kept back by a hold at this moment. Handles are locked one after another, so with
// several of them the sum is not a single snapshot.
size_t VirtualHidBus::PendingWrites(const std::string& path) const {
  size_t pending = 0;
  for (const std::shared_ptr<HandleState>& h : m_core->HandlesOf(path)) {
    std::lock_guard<std::mutex> lock(h->mutex);
    pending += static_cast<size_t>(h->pendingWrites);
  }
  return pending;
}

// False only when nothing is plugged in at the path. With no handle open it still returns true and
// the report is lost, as no queue exists to keep it.
bool VirtualHidBus::DeliverInputReport(const std::string& path,
                                       const uint8_t report[kHidReportSize]) {
  // The handles of the interface, found under the bus's lock; queued under their own.
  std::vector<std::shared_ptr<HandleState>> targets;
  {
    std::lock_guard<std::mutex> lock(m_core->mutex);
    auto iface = m_core->FindLocked(path);
    if (!iface) {
      return false;
    }
    for (const auto& handle : m_core->handles) {
      if (handle->iface == iface) {
        targets.push_back(handle);
      }
    }
  }
  Report copy;
  std::memcpy(copy.data(), report, kHidReportSize);
  for (const auto& handle : targets) {
    {
      std::lock_guard<std::mutex> lock(handle->mutex);
      // A full queue gives up its oldest report, so a slow reader misses the earliest input and
      // the queue never grows past kInputQueueReports.
      if (handle->queue.size() >= kInputQueueReports) {
        handle->queue.pop_front();
      }
      handle->queue.push_back(copy);
    }
    handle->changed.notify_all();
  }
  return true;
}

bool VirtualHidBus::IsPresent(const std::string& path) const {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  return m_core->FindLocked(path) != nullptr;
}

// Counts handles not yet destroyed, including those left from an interface since unplugged,
// because it compares the path's key and not the interface.
size_t VirtualHidBus::OpenHandleCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  const std::string key = LowerAscii(path);
  return static_cast<size_t>(
      std::count_if(m_core->handles.begin(), m_core->handles.end(),
                    [&](const std::shared_ptr<HandleState>& h) { return h->iface->key == key; }));
}

// Counts the threads inside ReadReport's wait, which lets a caller see that a reader is in place
// before it delivers or unplugs.
size_t VirtualHidBus::WaitingReads(const std::string& path) const {
  size_t waiting = 0;
  for (const std::shared_ptr<HandleState>& h : m_core->HandlesOf(path)) {
    std::lock_guard<std::mutex> lock(h->mutex);
    waiting += static_cast<size_t>(h->waitingReads);
  }
  return waiting;
}

// Arrival watches are not included.
size_t VirtualHidBus::RegistrationCount() const {
  std::lock_guard<std::mutex> lock(m_core->notifyMutex);
  return m_core->windows.size();
}

std::vector<std::string> VirtualHidBus::EnumerateInterfaces() {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  std::vector<std::string> paths;
  for (const auto& iface : m_core->interfaces) {
    paths.push_back(iface->path);
  }
  return paths;
}

std::vector<HidInterfaceInfo> VirtualHidBus::ListInterfaces() {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  std::vector<HidInterfaceInfo> list;
  for (const auto& iface : m_core->interfaces) {
    HidInterfaceInfo info;
    info.path = iface->path;
    // The IDs were given at Plug, so they are known without opening the interface.
    info.identityKnown = true;
    info.vendorId = iface->vendorId;
    info.productId = iface->productId;
    info.releaseNumber = iface->traits.releaseNumber;
    info.location = iface->location;
    info.serial = iface->traits.serial;
    list.push_back(std::move(info));
  }
  return list;
}

// Opens since the current plug, closed ones included; 0 once unplugged, while OpenHandleCount may
// still find handles.
size_t VirtualHidBus::OpenCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  const auto iface = m_core->FindLocked(path);
  return iface ? iface->opens : 0;
}

// The same interface can be opened any number of times. Each handle starts with an empty queue, so
// reports delivered before the open are not seen.
std::unique_ptr<IHidDevice> VirtualHidBus::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_core->mutex);
  auto iface = m_core->FindLocked(path);
  if (!iface) {
    return nullptr;
  }
  ++iface->opens;
  auto state = std::make_shared<HandleState>();
  state->iface = std::move(iface);
  m_core->handles.push_back(state);
  return std::make_unique<VirtualHidDevice>(m_core, std::move(state));
}

void* VirtualHidBus::RegisterNotifications(IWindowTarget* window) {
  if (window == nullptr) {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(m_core->notifyMutex);
  const uintptr_t id = m_core->nextRegistration++;
  m_core->windows[id] = window;
  return reinterpret_cast<void*>(id);
}

// Waits for a broadcast in progress, so once this returns the window may be destroyed. Null
// becomes id 0, which is never given out, and erases nothing.
void VirtualHidBus::UnregisterNotifications(void* registration) {
  std::lock_guard<std::mutex> lock(m_core->notifyMutex);
  m_core->windows.erase(reinterpret_cast<uintptr_t>(registration));
}

void* VirtualHidBus::WatchArrivals(std::function<void()> onArrival) {
  if (!onArrival) {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(m_core->notifyMutex);
  const uintptr_t id = m_core->nextRegistration++;
  m_core->arrivalWatches[id] = std::move(onArrival);
  return reinterpret_cast<void*>(id);
}

// Once this returns the callback is not running and will not be called again, so what it refers to
// may go.
void VirtualHidBus::UnwatchArrivals(void* watch) {
  std::lock_guard<std::mutex> lock(m_core->notifyMutex);
  m_core->arrivalWatches.erase(reinterpret_cast<uintptr_t>(watch));
}
