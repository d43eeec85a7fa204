#include "link/hid/win32/UsbLocationPath.h"

#include <windows.h>
// After windows.h.
#include <cfgmgr32.h>

#include <vector>

namespace win32hid {
namespace {
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string DeviceId(DEVINST node) {
  char id[MAX_DEVICE_ID_LEN + 1] = {};
  if (CM_Get_Device_IDA(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS)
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
  return upper.compare(0, 4, "USB\\") == 0 && upper.find("&MI_") == std::string::npos;
}

std::string UsbLocationOfInterfacePath(const std::string& path) {
  std::string id = InstanceIdOfInterfacePath(path);
  if (id.empty())
    return std::string();
  DEVINST node = 0;
  if (CM_Locate_DevNodeA(&node, &id[0], CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS)
    return std::string();
  // HID device -> (USB interface of a composite device) -> USB device.
  for (int depth = 0; depth < 4; ++depth) {
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS)
      return std::string();
    node = parent;
    if (!IsUsbDeviceInstanceId(DeviceId(node)))
      continue;
    ULONG type = 0;
    ULONG size = 0;
    if (CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_LOCATION_PATHS, &type, nullptr, &size, 0) !=
            CR_BUFFER_SMALL ||
        size == 0) {
      return std::string();
    }
    std::vector<char> buffer(size + 2, '\0');
    if (CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_LOCATION_PATHS, &type, buffer.data(), &size,
                                          0) != CR_SUCCESS) {
      return std::string();
    }
    return std::string(buffer.data());  // the first string of the list
  }
  return std::string();
}

}  // namespace win32hid
