#pragma once
// The Windows HID platform layer: SetupAPI lists the present HID interfaces with their
// hardware IDs, the configuration manager tells their USB devices' locations and serial
// numbers, HID.DLL reads attributes and strings (all three loaded at run time from the system
// folder), kernel32 carries the reports, user32 registers the window for device-interface
// broadcasts.
#include <memory>
#include <mutex>
#include "link/hid/HidBackend.h"

#include "link/hid/win32/CfgMgrDll.h"
#include "link/hid/win32/CollectionCaps.h"
#include "link/hid/win32/HidDll.h"
#include "link/hid/win32/SetupApiDll.h"
#include "link/hid/win32/Win32ArrivalWatcher.h"

namespace win32hid {

class Win32HidBackend final : public IHidBackend {
 public:
  bool Available() const override { return m_hid.Loaded() && m_setupApi.Loaded(); }
  // The present HID interfaces in SetupAPI's order, except that the collections of one
  // interface are listed with those that carry the link's frames first (CollectionCaps.h).
  std::vector<std::string> EnumerateInterfaces() override;
  // The present HID interfaces in SetupAPI's order, except that the collections of one
  // interface are listed with vendor-defined usage pages first (as their hardware IDs tell
  // them), their identities read from their hardware IDs ("HID\VID_1A2B&PID_3C02&REV_0101&
  // MI_00"): nothing is opened, except an interface whose hardware IDs do not tell its identity
  // (not a USB device's), which is opened with no access for its attributes. With each, its
  // USB device's location and serial number.
  std::vector<HidInterfaceInfo> ListInterfaces() override;
  // Opens the interface with no access, for its identity and the bootloader request; it is
  // opened for reading and writing with its first report (Win32HidDevice.h).
  std::unique_ptr<IHidDevice> Open(const std::string& path) override;
  // The location path of the interface's USB device (see UsbLocationPath.h).
  std::string LocationOf(const std::string& path) const override;
  // Registers the window's handle (IWindowTarget::NativeHandle) for broadcasts of the whole
  // HID interface class; a window without a handle gets the removals of HID interfaces from
  // the backend's hidden window, as device broadcasts. Null without HID.DLL.
  void* RegisterNotifications(IWindowTarget* window) override;
  void UnregisterNotifications(void* registration) override;
  // Arrivals of HID interfaces, from a hidden window of the backend's own.
  void* WatchArrivals(std::function<void()> onArrival) override;
  void UnwatchArrivals(void* watch) override;

 private:
  bool ReadCollectionCaps(const std::string& path, CollectionCaps* caps) const;
  // Calls `visit` with the path and device record of each present HID interface.
  void ForEachInterface(const std::function<void(const std::string& path, HDEVINFO set,
                                                 SP_DEVINFO_DATA* device)>& visit);
  Win32ArrivalWatcher* Watcher(const GUID& hidGuid);  // made with the first use

  SetupApiDll m_setupApi;
  CfgMgrDll m_cfgMgr;
  HidDll m_hid;
  std::unique_ptr<Win32ArrivalWatcher> m_arrivals;  // made with the first watch or target
  std::mutex m_arrivalsMutex;                       // guards m_arrivals' creation
};

}  // namespace win32hid
