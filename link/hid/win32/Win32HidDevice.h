#pragma once
// One HID collection on Windows. The collection is opened first with no access (sharing read
// and write), which Windows grants even for the mouse, keyboard, pen and touch collections it
// holds exclusively, and for collections another program holds: the attribute query, the
// bootloader request's string and the caps go through that handle, which has no FILE_FLAG_
// OVERLAPPED since HID.DLL calls DeviceIoControl without an OVERLAPPED record. Only a
// collection that carries reports (the bootloader's, kept by the link) is opened for reading
// and writing, with its first report read or write, and only when its caps show 65-byte input
// and output reports without report IDs; that handle is overlapped, and writes on it give up after
// a bounded wait, so a device that stops taking reports cannot hang the link.
#include <mutex>
#include <string>
#include <vector>

#include "link/hid/HidBackend.h"

#include <windows.h>

namespace win32hid {

class IHidCalls;
struct CollectionCaps;

class Win32HidDevice final : public IHidDevice {
 public:
  // How long a write may stay pending before it is cancelled.
  static constexpr DWORD kWriteTimeoutMs = 1000;

  // Takes ownership of `identity` (may be INVALID_HANDLE_VALUE), the collection at `path`
  // opened with no access. `hid` must outlive the device.
  Win32HidDevice(const IHidCalls& hid, std::string path, HANDLE identity);
  ~Win32HidDevice() override;
  Win32HidDevice(const Win32HidDevice&) = delete;
  Win32HidDevice& operator=(const Win32HidDevice&) = delete;

  bool GetAttributes(uint16_t* vendorId, uint16_t* productId,
                     uint16_t* releaseNumber = nullptr) override;
  // The collection's report bodies from its caps (which count the report ID byte in).
  bool GetReportSizes(HidReportSizes* sizes) override;
  bool GetIndexedString(int index, uint8_t* buffer, size_t length) override;
  bool WriteReport(const uint8_t report[kHidReportSize]) override;
  bool ReadReport(uint8_t report[kHidReportSize], int timeoutMs) override;
  void WakeRead() override;
  std::string LastError() const override;

 private:
  // Opens the read/write handle the first time; false (and the reason kept) when the
  // collection cannot carry the frames or cannot be opened so.
  bool PrepareReports();
  void SetError(const std::string& text);

  const IHidCalls& m_hid;
  const std::string m_path;
  HANDLE m_identity;
  HANDLE m_readEvent;   // auto-reset; signalled only by a read's completion
  HANDLE m_writeEvent;  // manual-reset; signalled only by a write's completion
  HANDLE m_wakeEvent;   // auto-reset; signalled by WakeRead

  std::mutex m_reportsMutex;  // guards the four fields below
  bool m_reportsTried = false;
  HANDLE m_reports = INVALID_HANDLE_VALUE;  // read/write, overlapped
  std::string m_reportsProblem;             // why there is no m_reports, once tried
  size_t m_inputLength = 0;                 // from the caps
  size_t m_outputLength = 0;

  mutable std::mutex m_errorMutex;
  std::string m_lastError;  // guarded by m_errorMutex
};

// The system's text for an error code (FormatMessage), without its line end, and the code.
std::string SystemErrorText(DWORD error);

// The collection's usage, report lengths and report ID use, through the handle `handle`. False
// when the caps cannot be read.
bool ReadCollectionCaps(const IHidCalls& hid, HANDLE handle, CollectionCaps* caps);

// Opens `path` with no access, sharing read and write, without FILE_FLAG_OVERLAPPED. Null when
// even that open fails (the interface is gone).
std::unique_ptr<IHidDevice> OpenHidDevice(const IHidCalls& hid, const std::string& path);

}  // namespace win32hid
