// The HID platform layer of a Linux build: hidraw, libusb and libudev.
#include "link/hid/PlatformBackend.h"
#include "link/hid/linux/LinuxHidBackend.h"

std::unique_ptr<IHidBackend> CreatePlatformHidBackend() {
  return std::make_unique<LinuxHidBackend>();
}

const char* PlatformHidBackendName() {
  return "hidraw, libudev, libusb";
}
