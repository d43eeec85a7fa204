#pragma once
// What sysfs tells about a hidraw node of a USB HID interface: the interface number (from the
// parent usb_interface) and the USB device's identity and bus address (from the parent
// usb_device), whose sysfs name is the port path the device is plugged into.
#include <cstdint>
#include <string>
#include <vector>

#include "link/hid/HidBackend.h"

class IUdevProgress;
struct udev;

struct HidrawUsbInfo {
  int interfaceNumber = -1;  // bInterfaceNumber; -1 when the node has no USB interface parent
  int busNumber = -1;
  int deviceAddress = -1;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t releaseNumber = 0;  // bcdDevice
  std::string location;        // the usb_device's sysfs name, its port path (e.g. "1-2.3")
};

// `devnode` is /dev/hidrawN (or any path whose last component is the hidraw name). False when
// the node is not known to sysfs or has no USB parent.
bool LookUpHidrawUsb(udev* context, const std::string& devnode, HidrawUsbInfo* info);

// Every hidraw node on USB, Bluetooth, I2C or SPI, read from sysfs alone (no node is opened): its
// path (/dev/hidrawN), its HID identity (the parent hid device's HID_ID) and, on USB, the USB
// device's release number (0 off USB). A node that goes while it is read (its tablet restarts or
// is pulled out) is left out, and so, where udevd runs (`progress`), is a node that udevd has
// not set up yet: its access is not what the rules make it until then. Null `progress`: every
// node as the kernel lists it.
std::vector<HidInterfaceInfo> ListHidrawNodes(udev* context, const IUdevProgress* progress);

// Microseconds since udevd set up the node `devnode` (/dev/hidrawN); negative while it has
// not, or when the node is not known.
int64_t HidrawSinceSetUp(udev* context, const std::string& devnode, const IUdevProgress& progress);

// HID_ID as the kernel writes it, "0003:00001A2B:00003C01" (bus, vendor, product in hex).
// False for anything else.
bool ParseHidId(const char* text, unsigned* bus, uint16_t* vendorId, uint16_t* productId);
