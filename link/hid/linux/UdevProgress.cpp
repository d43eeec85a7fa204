#include "link/hid/linux/UdevProgress.h"

#include <libudev.h>
#include <unistd.h>

bool SystemUdevProgress::UdevdRuns() const {
  // udevd makes its control socket when it starts and keeps its database beside it; a system
  // without either has no udevd that will ever mark a node as set up.
  return ::access("/run/udev/control", F_OK) == 0 && ::access("/run/udev/data", F_OK) == 0;
}

int64_t SystemUdevProgress::SinceSetUp(udev_device* device) const {
  if (!device || udev_device_get_is_initialized(device) <= 0)
    return -1;
  return static_cast<int64_t>(udev_device_get_usec_since_initialized(device));
}
