// The hidraw backend keeps the nodes it could not open for lack of permission.
#include "app/gtk/DeniedDevices.h"

#include "link/hid/linux/LinuxHidBackend.h"

std::function<std::set<std::string>()> DeniedDeviceSource(IHidBackend* platform) {
  auto* hidraw = dynamic_cast<LinuxHidBackend*>(platform);
  if (hidraw == nullptr)
    return nullptr;
  return [hidraw] { return hidraw->DeniedPaths(); };
}
