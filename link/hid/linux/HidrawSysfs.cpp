#include "link/hid/linux/HidrawSysfs.h"

#include <libudev.h>

#include <cstdlib>

namespace {
bool ReadNumber(udev_device* device, const char* attribute, int base, long* value) {
  const char* text = udev_device_get_sysattr_value(device, attribute);
  if (!text || !*text)
    return false;
  char* end = nullptr;
  *value = std::strtol(text, &end, base);
  return end != text;
}
}  // namespace

bool LookUpHidrawUsb(udev* context, const std::string& devnode, HidrawUsbInfo* info) {
  *info = HidrawUsbInfo();
  if (!context)
    return false;
  const size_t slash = devnode.find_last_of('/');
  const std::string name = slash == std::string::npos ? devnode : devnode.substr(slash + 1);
  if (name.empty())
    return false;
  udev_device* node = udev_device_new_from_subsystem_sysname(context, "hidraw", name.c_str());
  if (!node)
    return false;
  bool found = false;
  // Parents belong to `node` and are released with it.
  udev_device* iface = udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_interface");
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(node, "usb", "usb_device");
  long value = 0;
  if (iface && ReadNumber(iface, "bInterfaceNumber", 16, &value)) {
    info->interfaceNumber = static_cast<int>(value);
  }
  if (usb) {
    if (ReadNumber(usb, "busnum", 10, &value))
      info->busNumber = static_cast<int>(value);
    if (ReadNumber(usb, "devnum", 10, &value))
      info->deviceAddress = static_cast<int>(value);
    if (ReadNumber(usb, "idVendor", 16, &value))
      info->vendorId = static_cast<uint16_t>(value);
    if (ReadNumber(usb, "idProduct", 16, &value))
      info->productId = static_cast<uint16_t>(value);
    if (ReadNumber(usb, "bcdDevice", 16, &value))
      info->releaseNumber = static_cast<uint16_t>(value);
    const char* sysname = udev_device_get_sysname(usb);
    if (sysname)
      info->location = sysname;
    found = true;
  }
  udev_device_unref(node);
  return found;
}
