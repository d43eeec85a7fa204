/*
 * Turns hidraw uevents into calls on registered windows and arrival watches. The first Add or
 * AddArrivalWatch sets up the udev monitor and starts the thread, which sleeps in poll on the
 * monitor and on an eventfd. The registrations are shared with that thread under one mutex, which
 * it holds while it calls them.
 */
#include "link/hid/linux/HidrawRemovalMonitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "link/WindowTarget.h"

HidrawRemovalMonitor::HidrawRemovalMonitor(std::string forceSource)
    : m_forceSource(std::move(forceSource)) {}

HidrawRemovalMonitor::~HidrawRemovalMonitor() {
  // The thread uses the monitor and the eventfd, so it is woken and joined before they are
  // released. What a failed start had already created is released here too.
  if (m_thread.joinable()) {
    const uint64_t one = 1;
    ssize_t ignored = ::write(m_wakeFd, &one, sizeof one);
    (void)ignored;
    m_thread.join();
  }
  if (m_monitor)
    udev_monitor_unref(m_monitor);
  if (m_udev)
    udev_unref(m_udev);
  if (m_wakeFd >= 0)
    ::close(m_wakeFd);
}

std::string HidrawRemovalMonitor::DefaultSource() {
  // udevd's events come after its rules have run; without udevd only the kernel sends any.
  return ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
}

bool HidrawRemovalMonitor::Add(IWindowTarget* window) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_windows.insert(window);
  if (!m_started && !m_failed) {
    // A failed start is remembered and not tried again; later registrations fail at once.
    m_failed = !StartLocked();
    m_started = !m_failed;
  }
  return m_started;
}

void HidrawRemovalMonitor::Remove(IWindowTarget* window) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_windows.erase(window);
}

uint64_t HidrawRemovalMonitor::AddArrivalWatch(std::function<void()> onArrival) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_started && !m_failed) {
    m_failed = !StartLocked();
    m_started = !m_failed;
  }
  if (!m_started)
    return 0;
  const uint64_t id = m_nextWatch++;
  m_arrivalWatches[id] = std::move(onArrival);
  return id;
}

void HidrawRemovalMonitor::RemoveArrivalWatch(uint64_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_arrivalWatches.erase(id);
}

std::string HidrawRemovalMonitor::Source() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_source;
}

bool HidrawRemovalMonitor::StartLocked() {
  const std::string source = m_forceSource.empty() ? DefaultSource() : m_forceSource;
  m_udev = udev_new();
  if (!m_udev)
    return false;
  m_monitor = udev_monitor_new_from_netlink(m_udev, source.c_str());
  // The filter is set before receiving is enabled, so that events of other subsystems do not get
  // queued. The null device type matches every type.
  if (!m_monitor ||
      udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(m_monitor) < 0) {
    std::fprintf(stderr, "VarnBootLoader: cannot watch hidraw removals (%s events)\n",
                 source.c_str());
    return false;
  }
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (m_wakeFd < 0)
    return false;
  m_source = source;
  // Started last, because Run reads the monitor and the eventfd without the lock.
  m_thread = std::thread(&HidrawRemovalMonitor::Run, this);
  return true;
}

void HidrawRemovalMonitor::Run() {
  pollfd fds[2] = {{udev_monitor_get_fd(m_monitor), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0)
      continue;  // EINTR
    if (fds[1].revents)
      return;
    if (!(fds[0].revents & POLLIN))
      continue;
    udev_device* device = udev_monitor_receive_device(m_monitor);
    if (!device)
      continue;
    const char* action = udev_device_get_action(device);
    const char* node = udev_device_get_devnode(device);
    if (action && node && std::strcmp(action, "remove") == 0) {
      const std::string path = node;
      // Held across the calls, so once Remove has returned no broadcast to that window is still
      // running. The mutex is not recursive: a window or watch must not call back into this
      // monitor from here.
      std::lock_guard<std::mutex> lock(m_mutex);
      for (IWindowTarget* window : m_windows) {
        window->PostDeviceBroadcast(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, path);
      }
    } else if (action && node && std::strcmp(action, "add") == 0) {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (const auto& entry : m_arrivalWatches) {
        entry.second();
      }
    }
    // The action and node strings belong to the device, so it is released after their last use.
    udev_device_unref(device);
  }
}
