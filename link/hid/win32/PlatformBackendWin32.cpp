// The HID platform layer of a Windows build.
#include "link/hid/PlatformBackend.h"
#include "link/hid/win32/Win32HidBackend.h"

std::unique_ptr<IHidBackend> CreatePlatformHidBackend() {
  return std::make_unique<win32hid::Win32HidBackend>();
}

const char* PlatformHidBackendName() {
  return "SetupAPI, HID.DLL";
}
