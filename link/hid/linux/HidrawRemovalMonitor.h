#pragma once
// Watches hidraw nodes on a thread of its own (libudev monitor) and tells every registered
// window of each removal as a device broadcast: DBT_DEVICEREMOVECOMPLETE,
// DBT_DEVTYP_DEVICEINTERFACE, and the node's path (/dev/hidrawN). Arrivals of nodes go to the
// arrival watches instead (the windows are not told of them).
//
// The monitor listens to udevd's events when udevd runs (its control socket exists), else to
// the kernel's own uevents, which need no daemon.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class IWindowTarget;
struct udev;
struct udev_monitor;

class HidrawRemovalMonitor {
 public:
  // `forceSource` ("udev" or "kernel") overrides the choice; empty: choose as above.
  explicit HidrawRemovalMonitor(std::string forceSource = std::string());
  ~HidrawRemovalMonitor();  // stops and joins the thread
  HidrawRemovalMonitor(const HidrawRemovalMonitor&) = delete;
  HidrawRemovalMonitor& operator=(const HidrawRemovalMonitor&) = delete;

  // The thread starts with the first registration. Returns false when no monitor could be
  // set up (the window is then still registered, but nothing will arrive).
  bool Add(IWindowTarget* window);
  void Remove(IWindowTarget* window);
  // An arrival watch: `onArrival` is called on the monitor's thread for every node added, until
  // RemoveArrivalWatch(id) has returned. 0 when no monitor could be set up.
  uint64_t AddArrivalWatch(std::function<void()> onArrival);
  void RemoveArrivalWatch(uint64_t id);
  // Which source is in use ("udev", "kernel", or empty before the start or on failure).
  std::string Source() const;

  static std::string DefaultSource();

 private:
  bool StartLocked();
  void Run();

  mutable std::mutex m_mutex;  // guards the windows and the set-up fields
  std::set<IWindowTarget*> m_windows;
  std::map<uint64_t, std::function<void()>> m_arrivalWatches;
  uint64_t m_nextWatch = 1;
  std::string m_forceSource;
  std::string m_source;
  udev* m_udev = nullptr;
  udev_monitor* m_monitor = nullptr;
  int m_wakeFd = -1;  // eventfd that ends the thread
  bool m_started = false;
  bool m_failed = false;
  std::thread m_thread;
};
