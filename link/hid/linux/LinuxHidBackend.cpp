/*
 * Lists hidraw nodes through one libudev context and opens them by path, turning a settled
 * permission denial into a device that carries the denial. Node lookups and listings take
 * m_udevMutex around that context, while denials are kept under a mutex of their own, so reporting
 * one never waits for a lookup. Window registrations and arrival watches are passed on to the
 * monitor.
 */
#include "link/hid/linux/LinuxHidBackend.h"

#include <libudev.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "link/hid/linux/DeniedHidDevice.h"
#include "link/hid/linux/DeniedNodeNote.h"
#include "link/hid/linux/HidrawDevice.h"
#include "link/hid/linux/HidrawSysfs.h"

namespace {
struct Registration {
  IWindowTarget* window;
};
}  // namespace

LinuxHidBackend::LinuxHidBackend()
    : LinuxHidBackend(std::make_unique<SystemUdevProgress>(), OpenHidrawNode) {}

LinuxHidBackend::LinuxHidBackend(std::unique_ptr<IUdevProgress> progress,
                                 std::function<int(const char*)> openNode)
    : m_progress(std::move(progress)), m_openNode(std::move(openNode)) {
  // Without a context the backend counts as unavailable: ListInterfaces is then empty and Open
  // gives null.
  m_udev = udev_new();
  m_available = m_udev != nullptr;
}

LinuxHidBackend::~LinuxHidBackend() {
  if (m_udev)
    udev_unref(m_udev);
}

std::vector<std::string> LinuxHidBackend::EnumerateInterfaces() {
  std::vector<std::string> paths;
  for (const HidInterfaceInfo& info : ListInterfaces())
    paths.push_back(info.path);
  return paths;
}

std::vector<HidInterfaceInfo> LinuxHidBackend::ListInterfaces() {
  if (!m_available)
    return {};
  std::lock_guard<std::mutex> lock(m_udevMutex);
  return ListHidrawNodes(m_udev, m_progress.get());
}

std::unique_ptr<IHidDevice> LinuxHidBackend::Open(const std::string& path) {
  if (!m_available)
    return nullptr;
  const int fd = m_openNode(path.c_str());
  if (fd < 0) {
    // errno is read before anything else is called, since the lookups below may overwrite it.
    const bool denied = errno == EACCES || errno == EPERM;
    // A node of a USB device that this user may not open is still offered by its identity,
    // and reports the denial once it is used; until udevd is done with it, it is not there yet.
    HidrawUsbInfo usb;
    if (!denied || !LookUp(path, &usb) || !DenialSettled(path))
      return nullptr;
    const std::string note = DeniedNodeNote(path, usb);
    // The callback holds `this`, so the device must not outlive the backend.
    return std::make_unique<DeniedHidDevice>(
        path, usb, note, [this, note](const std::string& node) { ReportDenied(node, note); });
  }
  HidrawUsbInfo usb;
  // The result is not checked: a node without a USB parent (Bluetooth, say) still opens.
  LookUp(path, &usb);
  return std::make_unique<HidrawDevice>(fd, usb);
}

// A node set up 0.5 s ago gives 500000, below 2000 * 1000, so its denial does not stand yet; one
// not set up gives a negative age and fails the same way.
bool LinuxHidBackend::DenialSettled(const std::string& path) const {
  if (!m_progress || !m_progress->UdevdRuns())
    return true;
  std::lock_guard<std::mutex> lock(m_udevMutex);
  return HidrawSinceSetUp(m_udev, path, *m_progress) >= int64_t{kSettleMs} * 1000;
}

void LinuxHidBackend::ReportDenied(const std::string& path, const std::string& note) {
  // Any thread (the link thread reads and writes): no libudev call here.
  std::lock_guard<std::mutex> lock(m_deniedMutex);
  // Entries are never erased, so a path denied again, even after a replug, prints nothing more.
  if (!m_denied.emplace(path, note).second)
    return;
  std::fprintf(stderr, "VarnBootLoader: %s\n", note.c_str());
}

std::set<std::string> LinuxHidBackend::DeniedPaths() const {
  std::lock_guard<std::mutex> lock(m_deniedMutex);
  std::set<std::string> paths;
  for (const auto& entry : m_denied)
    paths.insert(entry.first);
  return paths;
}

std::vector<std::string> LinuxHidBackend::DeniedNotes() const {
  std::lock_guard<std::mutex> lock(m_deniedMutex);
  std::vector<std::string> notes;
  for (const auto& entry : m_denied)
    notes.push_back(entry.second);
  return notes;
}

// Takes m_udevMutex, which is not recursive: a caller must not hold it already.
bool LinuxHidBackend::LookUp(const std::string& path, HidrawUsbInfo* usb) const {
  std::lock_guard<std::mutex> lock(m_udevMutex);
  return LookUpHidrawUsb(m_udev, path, usb);
}

std::string LinuxHidBackend::LocationOf(const std::string& path) const {
  HidrawUsbInfo usb;
  return LookUp(path, &usb) ? usb.location : std::string();
}

// A negative number accepts any path without a lookup; otherwise a node with no USB parent matches
// nothing.
bool LinuxHidBackend::InterfaceMatches(const std::string& path, int interfaceNumber) const {
  if (interfaceNumber < 0)
    return true;
  HidrawUsbInfo usb;
  return LookUp(path, &usb) && usb.interfaceNumber == interfaceNumber;
}

// The returned token belongs to the caller until UnregisterNotifications deletes it, so it must be
// given back exactly once.
void* LinuxHidBackend::RegisterNotifications(IWindowTarget* window) {
  if (!window)
    return nullptr;
  m_monitor.Add(window);
  return new Registration{window};
}

void LinuxHidBackend::UnregisterNotifications(void* registration) {
  if (!registration)
    return;
  Registration* r = static_cast<Registration*>(registration);
  m_monitor.Remove(r->window);
  delete r;
}

void* LinuxHidBackend::WatchArrivals(std::function<void()> onArrival) {
  if (!onArrival)
    return nullptr;
  const uint64_t id = m_monitor.AddArrivalWatch(std::move(onArrival));
  // The id itself travels as the pointer, so nothing is allocated; id 0 becomes null, meaning no
  // watch.
  return id == 0 ? nullptr : reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

void LinuxHidBackend::UnwatchArrivals(void* watch) {
  if (watch)
    m_monitor.RemoveArrivalWatch(reinterpret_cast<uintptr_t>(watch));
}
