#pragma once
// The HID platform layer on Linux: hidraw nodes listed from sysfs and read and written directly,
// the USB interface number from sysfs, the bootloader request through libusb, and removals from
// a libudev monitor.
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "link/hid/HidBackend.h"
#include "link/hid/linux/HidrawRemovalMonitor.h"
#include "link/hid/linux/HidrawSysfs.h"

struct udev;

class LinuxHidBackend final : public IHidBackend {
 public:
  LinuxHidBackend();
  ~LinuxHidBackend() override;
  LinuxHidBackend(const LinuxHidBackend&) = delete;
  LinuxHidBackend& operator=(const LinuxHidBackend&) = delete;

  bool Available() const override { return m_available; }
  std::vector<std::string> EnumerateInterfaces() override;
  // The IDs and release number come from sysfs, no node is opened. A node that goes while it is
  // listed (a tablet restarting) is left out.
  std::vector<HidInterfaceInfo> ListInterfaces() override;
  std::unique_ptr<IHidDevice> Open(const std::string& path) override;
  // The interface number of the hidraw node's USB interface (sysfs bInterfaceNumber).
  bool InterfaceMatches(const std::string& path, int interfaceNumber) const override;
  // The sysfs name of the node's USB device ("1-2.3").
  std::string LocationOf(const std::string& path) const override;
  void* RegisterNotifications(IWindowTarget* window) override;
  void UnregisterNotifications(void* registration) override;
  // Arrivals of hidraw nodes, from the libudev monitor.
  void* WatchArrivals(std::function<void()> onArrival) override;
  void UnwatchArrivals(void* watch) override;

  // The nodes of tablets picked by a search but not opened for lack of permission; each is
  // reported once on stderr, with the advice to install the udev rule. Front-ends may show it.
  std::set<std::string> DeniedPaths() const;

 private:
  void ReportDenied(const std::string& path, const HidrawUsbInfo& usb);
  // A libudev context is not safe to share between threads; every tablet's thread looks up
  // nodes through this one, one at a time.
  bool LookUp(const std::string& path, HidrawUsbInfo* usb) const;

  bool m_available = false;
  udev* m_udev = nullptr;
  mutable std::mutex m_udevMutex;
  HidrawRemovalMonitor m_monitor;
  mutable std::mutex m_deniedMutex;
  std::set<std::string> m_denied;
};
