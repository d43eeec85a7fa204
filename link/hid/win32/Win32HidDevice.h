#pragma once
// One opened HID interface on Windows: a plain handle for output reports and an overlapped
// handle for input reports, the attribute query and the string request.
#include "link/hid/HidBackend.h"

#include <windows.h>

namespace win32hid {

class HidDll;

class Win32HidDevice final : public IHidDevice {
 public:
  // Takes ownership of both handles (either may be INVALID_HANDLE_VALUE). `hid` must outlive
  // the device.
  Win32HidDevice(const HidDll& hid, HANDLE plainHandle, HANDLE overlappedHandle);
  ~Win32HidDevice() override;
  Win32HidDevice(const Win32HidDevice&) = delete;
  Win32HidDevice& operator=(const Win32HidDevice&) = delete;

  bool GetAttributes(uint16_t* vendorId, uint16_t* productId,
                     uint16_t* releaseNumber = nullptr) override;
  bool GetIndexedString(int index, uint8_t* buffer, size_t length) override;
  bool WriteReport(const uint8_t report[kHidReportSize]) override;
  bool ReadReport(uint8_t report[kHidReportSize], int timeoutMs) override;
  void WakeRead() override;

 private:
  const HidDll& m_hid;
  HANDLE m_plainHandle;
  HANDLE m_overlappedHandle;
  HANDLE m_readEvent;  // auto-reset; signalled only by a read's completion
  HANDLE m_wakeEvent;  // auto-reset; signalled by WakeRead
};

// Opens `path` twice with read and write access, shared for reading and writing: without and
// with FILE_FLAG_OVERLAPPED. Null when the overlapped open fails (the interface cannot be
// queried); a failed plain open leaves a device whose writes fail.
std::unique_ptr<IHidDevice> OpenHidDevice(const HidDll& hid, const std::string& path);

}  // namespace win32hid
