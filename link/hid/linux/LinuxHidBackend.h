#pragma once
// The HID platform layer on Linux: hidraw nodes listed from sysfs and read and written directly,
// the USB interface number from sysfs, the bootloader request through libusb, and removals from
// a libudev monitor.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "link/hid/HidBackend.h"
#include "link/hid/linux/HidrawRemovalMonitor.h"
#include "link/hid/linux/HidrawSysfs.h"
#include "link/hid/linux/UdevProgress.h"

struct udev;

class LinuxHidBackend final : public IHidBackend {
 public:
  // A node that udevd set up less than this long ago and that this user may not open is not
  // denied yet: udevd grants the seat user's access (uaccess) just after it marks the node set
  // up. Past it, or where no udevd runs, the denial stands.
  static constexpr int kSettleMs = 2000;

  // The system's udevd and hidraw nodes.
  LinuxHidBackend();
  // `progress` tells what udevd has done; `openNode` opens a node as OpenHidrawNode does (-1
  // with errno set when it cannot).
  LinuxHidBackend(std::unique_ptr<IUdevProgress> progress,
                  std::function<int(const char*)> openNode);
  ~LinuxHidBackend() override;
  LinuxHidBackend(const LinuxHidBackend&) = delete;
  LinuxHidBackend& operator=(const LinuxHidBackend&) = delete;

  bool Available() const override { return m_available; }
  std::vector<std::string> EnumerateInterfaces() override;
  // The IDs and release number come from sysfs, no node is opened. A node that goes while it is
  // listed (a tablet restarting) is left out, and so is one that udevd has not set up yet.
  std::vector<HidInterfaceInfo> ListInterfaces() override;
  // A node this user may not open is null while udevd may still grant access (kSettleMs), and
  // after that a device that tells the denial (IHidDevice::DeniedAccess) by its identity.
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
  // reported once on stderr with its owner, group and mode and what to do. Front-ends may show
  // them: the paths, or the whole notes (DeniedNodeNote), in the order of the paths.
  std::set<std::string> DeniedPaths() const;
  std::vector<std::string> DeniedNotes() const;

 private:
  void ReportDenied(const std::string& path, const std::string& note);
  // Whether a denial of `path` stands: udevd will change nothing about the node any more.
  bool DenialSettled(const std::string& path) const;
  // A libudev context is not safe to share between threads; every tablet's thread looks up
  // nodes through this one, one at a time.
  bool LookUp(const std::string& path, HidrawUsbInfo* usb) const;

  bool m_available = false;
  std::unique_ptr<IUdevProgress> m_progress;
  std::function<int(const char*)> m_openNode;
  udev* m_udev = nullptr;
  mutable std::mutex m_udevMutex;
  HidrawRemovalMonitor m_monitor;
  mutable std::mutex m_deniedMutex;
  std::map<std::string, std::string> m_denied;  // path: note
};
