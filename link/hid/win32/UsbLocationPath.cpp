/*
 * Climbs from a HID interface to the USB device above it and reads that device's location path and
 * serial number. UsbLocationOfInterfacePath turns the path into an instance ID, locates its device
 * node and hands it to UsbDeviceFactsOf, which goes up the parents until IsUsbDeviceInstanceId
 * accepts one. Failures give no error code, only empty strings for what could not be learned.
 */
#include "link/hid/win32/UsbLocationPath.h"

#include <algorithm>
#include <vector>

#include "link/hid/HardwareId.h"

namespace win32hid {
namespace {
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string DeviceId(const CfgMgrDll& cm, DEVINST node) {
  // Zeroed and one byte longer than the length passed, so the text ends in a NUL even at full
  // length.
  char id[MAX_DEVICE_ID_LEN + 1] = {};
  if (cm.getDeviceId(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS)
    return std::string();
  return id;
}
}  // namespace

std::string InstanceIdOfInterfacePath(const std::string& path) {
  const std::string prefix = "\\\\?\\";
  if (path.compare(0, prefix.size(), prefix) != 0)
    return std::string();
  std::string rest = path.substr(prefix.size());
  // The interface class GUID follows the last '#'.
  const size_t guid = rest.rfind("#{");
  if (guid == std::string::npos)
    return std::string();
  rest.resize(guid);
  if (rest.find('#') == std::string::npos)
    return std::string();
  for (char& c : rest) {
    if (c == '#')
      c = '\\';
  }
  return UpperAscii(rest);
}

bool IsUsbDeviceInstanceId(const std::string& instanceId) {
  const std::string upper = UpperAscii(instanceId);
  // Refusing "&MI_" makes the climb go on from an interface of a composite device to the device
  // itself.
  return upper.compare(0, 4, "USB\\") == 0 && upper.find("&MI_") == std::string::npos;
}

UsbDeviceFacts UsbDeviceFactsOf(const CfgMgrDll& cm, DEVINST hidNode) {
  UsbDeviceFacts facts;
  if (!cm.Loaded())
    return facts;
  DEVINST node = hidNode;
  // HID device -> (USB interface of a composite device) -> USB device.
  for (int depth = 0; depth < 4; ++depth) {
    // At most four parents are tried. A composite device needs two steps: HID\..&MI_02 to
    // USB\..&MI_02 to USB\VID_..&PID_...
    DEVINST parent = 0;
    if (cm.getParent(&parent, node, 0) != CR_SUCCESS)
      return facts;
    node = parent;
    const std::string id = DeviceId(cm, node);
    if (!IsUsbDeviceInstanceId(id))
      continue;
    // Set before the location is asked for, so the returns below still carry the serial number.
    facts.serial = hwid::SerialOfUsbInstanceId(id);
    ULONG type = 0;
    ULONG size = 0;
    // The call without a buffer only asks for the size, so CR_BUFFER_SMALL is the answer that lets
    // the read go on.
    if (cm.getDevNodeRegistryProperty(node, CM_DRP_LOCATION_PATHS, &type, nullptr, &size, 0) !=
            CR_BUFFER_SMALL ||
        size == 0) {
      return facts;
    }
    std::vector<char> buffer(size, '\0');
    if (cm.getDevNodeRegistryProperty(node, CM_DRP_LOCATION_PATHS, &type, buffer.data(), &size,
                                      0) != CR_SUCCESS) {
      return facts;
    }
    // The first string of the list; the buffer need not end in a NUL.
    const std::vector<std::string> paths =
        hwid::SplitStringList(buffer.data(), std::min<size_t>(size, buffer.size()));
    if (!paths.empty())
      facts.location = paths.front();
    return facts;
  }
  return facts;
}

std::string UsbLocationOfInterfacePath(const CfgMgrDll& cm, const std::string& path) {
  std::string id = InstanceIdOfInterfacePath(path);
  // An empty ID must stop here, since the configuration manager would take it for the root of the
  // device tree.
  if (id.empty() || !cm.Loaded())
    return std::string();
  DEVINST node = 0;
  if (cm.locateDevNode(&node, &id[0], CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS)
    return std::string();
  return UsbDeviceFactsOf(cm, node).location;
}

}  // namespace win32hid
