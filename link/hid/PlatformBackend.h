#pragma once
// The HID platform layer of the system the program was built for: SetupAPI and HID.DLL on
// Windows, hidraw/libusb/libudev on Linux, or none (no device is ever found) where the build
// carries no backend.
#include <memory>

#include "link/hid/HidBackend.h"

std::unique_ptr<IHidBackend> CreatePlatformHidBackend();
// What that backend is, for --version; null when the build carries none.
const char* PlatformHidBackendName();
