#pragma once
// The USB HID transport to the tablet: finds it by identity and interface, opens it, asks it
// to restart into its bootloader, and carries frames in 65-byte reports. One per program.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "link/hid/HidBackend.h"

class IWindowTarget;

class CHidPort {
 public:
  static constexpr size_t kMaxPathLength = 499;  // longer paths are passed over

  explicit CHidPort(IHidBackend& backend);
  ~CHidPort();
  CHidPort(const CHidPort&) = delete;
  CHidPort& operator=(const CHidPort&) = delete;

  // Releases the held device, then keeps the first listed interface with this identity and,
  // for interfaceNumber >= 0, this interface number; registers `window` for broadcasts.
  // Returns the new m_deviceFound.
  int FindDevice(int vendorId, int productId, IWindowTarget* window, int interfaceNumber);
  // Asks the held device for string 200, which restarts a normal-mode tablet into its
  // bootloader. The result is not used.
  void RequestBootloaderMode();
  // Sends `length` bytes as ceil(length / 64) reports, the last one filled with 0xFF.
  void WriteReports(const uint8_t* bytes, int length);
  // Waits up to 100 ms for an input report; 64 with its body in `buffer`, else 0.
  int ReadReport(uint8_t* buffer);
  void CloseDevice();
  // 1 when `path` (null counts as empty) names the kept device, letters compared without case.
  int IsOpenDevicePath(const char* path) const;

  int m_deviceFound = 0;  // written only while the link thread is stopped

 private:
  IHidBackend& m_backend;
  std::unique_ptr<IHidDevice> m_device;
  void* m_deviceNotify = nullptr;
  std::string m_openDevicePath;  // last kept path, kept after closing
};
