#pragma once
// Where a HID interface's USB device is plugged in on Windows: the location path of the USB
// device the interface belongs to (e.g. "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)"),
// which names the port and stays the same when the device restarts with other IDs; and that
// device's serial number, from its instance ID.
#include <string>

#include "link/hid/win32/CfgMgrDll.h"

namespace win32hid {

// The device instance ID of a HID interface path:
// \\?\hid#vid_1a2b&pid_3c01&mi_02#7&2b3c&0&0000#{guid} -> HID\VID_1A2B&PID_3C01&MI_02\7&2B3C&0&0000
// Empty when the path does not have that shape.
std::string InstanceIdOfInterfacePath(const std::string& path);
// Whether a device instance ID names a whole USB device ("USB\VID_..&PID_..\..."), not one
// interface of a composite device ("...&MI_02...") nor a device of another bus.
bool IsUsbDeviceInstanceId(const std::string& instanceId);

// What the configuration manager tells of the USB device above a HID interface.
struct UsbDeviceFacts {
  std::string location;  // its first location path; empty when unknown
  std::string serial;    // its serial number; empty when it has none or it is unknown
};
// The facts of the USB device above the HID interface's device node `hidNode`.
UsbDeviceFacts UsbDeviceFactsOf(const CfgMgrDll& cm, DEVINST hidNode);
// The first location path of the USB device above the interface at `path`; empty when the
// configuration manager does not know it.
std::string UsbLocationOfInterfacePath(const CfgMgrDll& cm, const std::string& path);

}  // namespace win32hid
