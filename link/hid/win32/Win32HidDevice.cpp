#include "link/hid/win32/Win32HidDevice.h"

#include <climits>
#include <cstring>

#include "link/hid/win32/HidDll.h"

namespace win32hid {
namespace {
bool IsOpen(HANDLE handle) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr;
}

HANDLE OpenPath(const std::string& path, DWORD flags) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, flags, nullptr);
}
}  // namespace

Win32HidDevice::Win32HidDevice(const HidDll& hid, HANDLE plainHandle, HANDLE overlappedHandle)
    : m_hid(hid),
      m_plainHandle(plainHandle),
      m_overlappedHandle(overlappedHandle),
      m_readEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_wakeEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

Win32HidDevice::~Win32HidDevice() {
  if (IsOpen(m_plainHandle)) {
    CloseHandle(m_plainHandle);
  }
  if (IsOpen(m_overlappedHandle)) {
    CloseHandle(m_overlappedHandle);
  }
  if (m_readEvent != nullptr) {
    CloseHandle(m_readEvent);
  }
  if (m_wakeEvent != nullptr) {
    CloseHandle(m_wakeEvent);
  }
}

bool Win32HidDevice::GetAttributes(uint16_t* vendorId, uint16_t* productId,
                                   uint16_t* releaseNumber) {
  if (!IsOpen(m_overlappedHandle)) {
    return false;
  }
  HidAttributes attributes = {};
  if (!m_hid.GetAttributes(m_overlappedHandle, &attributes)) {
    return false;
  }
  *vendorId = attributes.VendorID;
  *productId = attributes.ProductID;
  if (releaseNumber) {
    *releaseNumber = attributes.VersionNumber;
  }
  return true;
}

bool Win32HidDevice::GetIndexedString(int index, uint8_t* buffer, size_t length) {
  if (!IsOpen(m_overlappedHandle) || index < 0 || length > ULONG_MAX) {
    return false;
  }
  return m_hid.GetIndexedString(m_overlappedHandle, static_cast<ULONG>(index), buffer,
                                static_cast<ULONG>(length));
}

bool Win32HidDevice::WriteReport(const uint8_t report[kHidReportSize]) {
  if (!IsOpen(m_plainHandle)) {
    return false;
  }
  DWORD written = 0;
  return WriteFile(m_plainHandle, report, static_cast<DWORD>(kHidReportSize), &written, nullptr) !=
             FALSE &&
         written == kHidReportSize;
}

bool Win32HidDevice::ReadReport(uint8_t report[kHidReportSize], int timeoutMs) {
  if (!IsOpen(m_overlappedHandle) || m_readEvent == nullptr || m_wakeEvent == nullptr) {
    return false;
  }
  const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
  // The read fills a buffer of its own; the caller's buffer is written only on success.
  uint8_t input[kHidReportSize] = {};
  OVERLAPPED overlapped = {};
  overlapped.hEvent = m_readEvent;
  ResetEvent(m_readEvent);
  DWORD count = 0;
  if (!ReadFile(m_overlappedHandle, input, static_cast<DWORD>(kHidReportSize), &count,
                &overlapped) &&
      GetLastError() != ERROR_IO_PENDING) {
    // Nothing is pending (the device is gone, for instance). Keep the caller's pace as a wait
    // would (unless woken), so a reading loop does not spin.
    WaitForSingleObject(m_wakeEvent, wait);
    return false;
  }
  // The read's completion, a wake, or the time: whichever comes first.
  const HANDLE events[2] = {m_readEvent, m_wakeEvent};
  if (WaitForMultipleObjects(2, events, FALSE, wait) != WAIT_OBJECT_0) {
    CancelIo(m_overlappedHandle);
    // The cancelled read may still be writing to `input` and `overlapped`: let it finish
    // before both go out of scope. A report that completed the read just before the cancel
    // is kept rather than lost.
    if (!GetOverlappedResult(m_overlappedHandle, &overlapped, &count, TRUE) || count == 0) {
      return false;
    }
  } else if (!GetOverlappedResult(m_overlappedHandle, &overlapped, &count, FALSE) || count == 0) {
    return false;  // the read ended in failure and carries no report
  }
  std::memcpy(report, input, kHidReportSize);
  return true;
}

void Win32HidDevice::WakeRead() {
  if (m_wakeEvent != nullptr) {
    SetEvent(m_wakeEvent);
  }
}

std::unique_ptr<IHidDevice> OpenHidDevice(const HidDll& hid, const std::string& path) {
  const HANDLE plain = OpenPath(path, 0);
  const HANDLE overlapped = OpenPath(path, FILE_FLAG_OVERLAPPED);
  if (!IsOpen(overlapped)) {
    if (IsOpen(plain)) {
      CloseHandle(plain);
    }
    return nullptr;
  }
  return std::make_unique<Win32HidDevice>(hid, plain, overlapped);
}

}  // namespace win32hid
