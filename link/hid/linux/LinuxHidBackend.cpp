#include "link/hid/linux/LinuxHidBackend.h"

#include <libudev.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "link/hid/linux/DeniedHidDevice.h"
#include "link/hid/linux/HidrawDevice.h"
#include "link/hid/linux/HidrawSysfs.h"

namespace {
struct Registration {
  IWindowTarget* window;
};
}  // namespace

LinuxHidBackend::LinuxHidBackend() {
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
  return ListHidrawNodes(m_udev);
}

std::unique_ptr<IHidDevice> LinuxHidBackend::Open(const std::string& path) {
  if (!m_available)
    return nullptr;
  const int fd = OpenHidrawNode(path.c_str());
  if (fd < 0) {
    // A node of a USB device that this user may not open is still offered by its identity,
    // and reports the denial once it is used.
    const bool denied = errno == EACCES || errno == EPERM;
    HidrawUsbInfo usb;
    if (denied && LookUp(path, &usb)) {
      return std::make_unique<DeniedHidDevice>(
          path, usb, [this, usb](const std::string& node) { ReportDenied(node, usb); });
    }
    return nullptr;
  }
  HidrawUsbInfo usb;
  LookUp(path, &usb);
  return std::make_unique<HidrawDevice>(fd, usb);
}

void LinuxHidBackend::ReportDenied(const std::string& path, const HidrawUsbInfo& usb) {
  // Any thread (the link thread reads and writes): no libudev call here.
  std::lock_guard<std::mutex> lock(m_deniedMutex);
  if (!m_denied.insert(path).second)
    return;
  std::fprintf(stderr,
               "VarnBootLoader: permission denied on %s (USB %04x:%04x); install "
               "70-varn-bootloader.rules (see README) or run with access to the device\n",
               path.c_str(), usb.vendorId, usb.productId);
}

std::set<std::string> LinuxHidBackend::DeniedPaths() const {
  std::lock_guard<std::mutex> lock(m_deniedMutex);
  return m_denied;
}

bool LinuxHidBackend::LookUp(const std::string& path, HidrawUsbInfo* usb) const {
  std::lock_guard<std::mutex> lock(m_udevMutex);
  return LookUpHidrawUsb(m_udev, path, usb);
}

std::string LinuxHidBackend::LocationOf(const std::string& path) const {
  HidrawUsbInfo usb;
  return LookUp(path, &usb) ? usb.location : std::string();
}

bool LinuxHidBackend::InterfaceMatches(const std::string& path, int interfaceNumber) const {
  if (interfaceNumber < 0)
    return true;
  HidrawUsbInfo usb;
  return LookUp(path, &usb) && usb.interfaceNumber == interfaceNumber;
}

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
  return id == 0 ? nullptr : reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

void LinuxHidBackend::UnwatchArrivals(void* watch) {
  if (watch)
    m_monitor.RemoveArrivalWatch(reinterpret_cast<uintptr_t>(watch));
}
