// Without the hidraw backend no device is ever denied.
#include "app/gtk/DeniedDevices.h"

std::function<std::set<std::string>()> DeniedDeviceSource(IHidBackend*) {
  return nullptr;
}
