#include "link/hid/linux/HidrawSysfs.h"

#include <libudev.h>

#include <cctype>
#include <cstdlib>

#include "link/hid/linux/UdevProgress.h"

namespace {
bool ReadNumber(udev_device* device, const char* attribute, int base, long* value) {
  const char* text = udev_device_get_sysattr_value(device, attribute);
  if (!text || !*text)
    return false;
  char* end = nullptr;
  *value = std::strtol(text, &end, base);
  return end != text;
}

// Bus types of linux/input.h that hidraw tablets are found on.
constexpr unsigned kBusUsb = 0x03;
constexpr unsigned kBusBluetooth = 0x05;
constexpr unsigned kBusI2c = 0x18;
constexpr unsigned kBusSpi = 0x1C;

// The hidraw device of `devnode` (/dev/hidrawN, or any path whose last component is the hidraw
// name); null when sysfs does not know it. The caller releases it.
udev_device* NewHidrawDevice(udev* context, const std::string& devnode) {
  const size_t slash = devnode.find_last_of('/');
  const std::string name = slash == std::string::npos ? devnode : devnode.substr(slash + 1);
  if (!context || name.empty())
    return nullptr;
  return udev_device_new_from_subsystem_sysname(context, "hidraw", name.c_str());
}

// One node of the listing; false when it has gone, is not a HID device on a listed bus, or
// waits for udevd (`awaitSetUp`).
bool ReadNode(udev* context, const char* syspath, const IUdevProgress* awaitSetUp,
              HidInterfaceInfo* node) {
  udev_device* raw = udev_device_new_from_syspath(context, syspath);
  if (!raw)
    return false;
  if (awaitSetUp && awaitSetUp->SinceSetUp(raw) < 0) {
    udev_device_unref(raw);
    return false;
  }
  bool found = false;
  // Parents belong to `raw` and are released with it; each may be gone by now.
  const char* devnode = udev_device_get_devnode(raw);
  udev_device* hid = udev_device_get_parent_with_subsystem_devtype(raw, "hid", nullptr);
  unsigned bus = 0;
  if (devnode && hid &&
      ParseHidId(udev_device_get_property_value(hid, "HID_ID"), &bus, &node->vendorId,
                 &node->productId) &&
      (bus == kBusUsb || bus == kBusBluetooth || bus == kBusI2c || bus == kBusSpi)) {
    node->path = devnode;
    node->identityKnown = true;
    node->releaseNumber = 0;
    long value = 0;
    udev_device* usb = bus == kBusUsb
                           ? udev_device_get_parent_with_subsystem_devtype(raw, "usb", "usb_device")
                           : nullptr;
    if (usb && ReadNumber(usb, "bcdDevice", 16, &value))
      node->releaseNumber = static_cast<uint16_t>(value);
    // The port path and serial number come from the same walk as the identity.
    const char* port = usb ? udev_device_get_sysname(usb) : nullptr;
    node->location = port ? port : "";
    const char* serial = usb ? udev_device_get_sysattr_value(usb, "serial") : nullptr;
    node->serial = serial ? serial : "";
    found = true;
  }
  udev_device_unref(raw);
  return found;
}
}  // namespace

bool ParseHidId(const char* text, unsigned* bus, uint16_t* vendorId, uint16_t* productId) {
  if (!text)
    return false;
  unsigned long fields[3] = {};
  const char* p = text;
  for (int i = 0; i < 3; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(*p)))
      return false;
    char* end = nullptr;
    fields[i] = std::strtoul(p, &end, 16);  // ULONG_MAX on overflow: refused below
    p = end;
    if (i < 2 && *p++ != ':')
      return false;
  }
  if (*p != '\0' || fields[0] > 0xFFFF || fields[1] > 0xFFFF || fields[2] > 0xFFFF)
    return false;
  *bus = static_cast<unsigned>(fields[0]);
  *vendorId = static_cast<uint16_t>(fields[1]);
  *productId = static_cast<uint16_t>(fields[2]);
  return true;
}

std::vector<HidInterfaceInfo> ListHidrawNodes(udev* context, const IUdevProgress* progress) {
  std::vector<HidInterfaceInfo> nodes;
  if (!context)
    return nodes;
  // Without udevd no node will ever be set up: then every node is taken as it is.
  const IUdevProgress* awaitSetUp = progress && progress->UdevdRuns() ? progress : nullptr;
  udev_enumerate* enumerate = udev_enumerate_new(context);
  if (!enumerate)
    return nodes;
  if (udev_enumerate_add_match_subsystem(enumerate, "hidraw") >= 0 &&
      udev_enumerate_scan_devices(enumerate) >= 0) {
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
      HidInterfaceInfo node;
      const char* syspath = udev_list_entry_get_name(entry);
      if (syspath && ReadNode(context, syspath, awaitSetUp, &node))
        nodes.push_back(std::move(node));
    }
  }
  udev_enumerate_unref(enumerate);
  return nodes;
}

bool LookUpHidrawUsb(udev* context, const std::string& devnode, HidrawUsbInfo* info) {
  *info = HidrawUsbInfo();
  udev_device* node = NewHidrawDevice(context, devnode);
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

int64_t HidrawSinceSetUp(udev* context, const std::string& devnode, const IUdevProgress& progress) {
  udev_device* node = NewHidrawDevice(context, devnode);
  if (!node)
    return -1;
  const int64_t since = progress.SinceSetUp(node);
  udev_device_unref(node);
  return since;
}
