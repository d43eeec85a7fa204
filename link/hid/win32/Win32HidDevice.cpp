#include "link/hid/win32/Win32HidDevice.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "link/hid/win32/CollectionCaps.h"
#include "link/hid/win32/HidDll.h"

namespace win32hid {
namespace {
bool IsOpen(HANDLE handle) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr;
}

void CloseIfOpen(HANDLE handle) {
  if (IsOpen(handle)) {
    CloseHandle(handle);
  }
}

// Waits out `timeoutMs` (without limit when negative) or a wake, as a read that got nothing.
void WaitLikeARead(HANDLE wakeEvent, int timeoutMs) {
  if (wakeEvent != nullptr) {
    WaitForSingleObject(wakeEvent, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
  }
}
}  // namespace

std::string SystemErrorText(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) {
    LocalFree(text);
  }
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) {
    message = "system error";
  }
  return message + " (error " + std::to_string(error) + ")";
}

Win32HidDevice::Win32HidDevice(const IHidCalls& hid, std::string path, HANDLE identity)
    : m_hid(hid),
      m_path(std::move(path)),
      m_identity(identity),
      m_readEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_writeEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      m_wakeEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

Win32HidDevice::~Win32HidDevice() {
  // No read or write is pending here: each finishes before its call returns.
  CloseIfOpen(m_reports);
  CloseIfOpen(m_identity);
  for (HANDLE event : {m_readEvent, m_writeEvent, m_wakeEvent}) {
    if (event != nullptr) {
      CloseHandle(event);
    }
  }
}

void Win32HidDevice::SetError(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_errorMutex);
  m_lastError = text;
}

std::string Win32HidDevice::LastError() const {
  std::lock_guard<std::mutex> lock(m_errorMutex);
  return m_lastError;
}

bool Win32HidDevice::GetAttributes(uint16_t* vendorId, uint16_t* productId,
                                   uint16_t* releaseNumber) {
  if (!IsOpen(m_identity)) {
    return false;
  }
  HidAttributes attributes = {};
  attributes.Size = sizeof attributes;
  if (!m_hid.GetAttributes(m_identity, &attributes)) {
    SetError("reading the attributes of " + m_path + " failed: " + SystemErrorText(GetLastError()));
    return false;
  }
  *vendorId = attributes.VendorID;
  *productId = attributes.ProductID;
  if (releaseNumber) {
    *releaseNumber = attributes.VersionNumber;
  }
  return true;
}

bool Win32HidDevice::GetReportSizes(HidReportSizes* sizes) {
  CollectionCaps caps;
  if (!IsOpen(m_identity) || !ReadCollectionCaps(m_hid, m_identity, &caps)) {
    return false;
  }
  // The lengths hold the ID byte whether or not IDs are used.
  const auto body = [](uint16_t length) {
    return length > 0 ? static_cast<size_t>(length) - 1 : 0;
  };
  sizes->input = body(caps.inputLength);
  sizes->output = body(caps.outputLength);
  sizes->reportIds = caps.reportIds;
  return true;
}

bool Win32HidDevice::GetIndexedString(int index, uint8_t* buffer, size_t length) {
  if (!IsOpen(m_identity) || index < 0 || length > ULONG_MAX) {
    return false;
  }
  if (!m_hid.GetIndexedString(m_identity, static_cast<ULONG>(index), buffer,
                              static_cast<ULONG>(length))) {
    SetError("the request for string " + std::to_string(index) + " of " + m_path +
             " failed: " + SystemErrorText(GetLastError()));
    return false;
  }
  return true;
}

bool Win32HidDevice::PrepareReports() {
  std::lock_guard<std::mutex> lock(m_reportsMutex);
  if (!m_reportsTried) {
    m_reportsTried = true;
    CollectionCaps found;
    if (!IsOpen(m_identity)) {
      m_reportsProblem = m_path + " is not open";
    } else if (!ReadCollectionCaps(m_hid, m_identity, &found)) {
      m_reportsProblem =
          "reading the report lengths of " + m_path + " failed: " + SystemErrorText(GetLastError());
    } else {
      m_reportsProblem = FrameProblem(m_path, found);
      m_inputLength = found.inputLength;
      m_outputLength = found.outputLength;
    }
    if (m_reportsProblem.empty()) {
      m_reports = CreateFileA(m_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
      if (!IsOpen(m_reports)) {
        const DWORD error = GetLastError();
        m_reportsProblem =
            "cannot open " + m_path + " for reading and writing: " + SystemErrorText(error);
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) {
          m_reportsProblem +=
              "; another program may hold the tablet (its tray program or driver panel): "
              "close it and try again";
        }
      }
    }
  }
  if (!m_reportsProblem.empty()) {
    SetError(m_reportsProblem);
    return false;
  }
  return true;
}

bool Win32HidDevice::WriteReport(const uint8_t report[kHidReportSize]) {
  if (m_writeEvent == nullptr || !PrepareReports()) {
    return false;
  }
  // Sized from the caps (which PrepareReports found equal to the report size).
  std::vector<uint8_t> output(m_outputLength, 0);
  std::memcpy(output.data(), report, std::min(output.size(), kHidReportSize));
  const DWORD length = static_cast<DWORD>(output.size());
  OVERLAPPED overlapped = {};
  overlapped.hEvent = m_writeEvent;
  ResetEvent(m_writeEvent);
  if (!WriteFile(m_reports, output.data(), length, nullptr, &overlapped)) {
    const DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) {
      SetError("writing a report to " + m_path + " failed: " + SystemErrorText(error));
      return false;
    }
    // A HID write to a device that takes no more reports stays pending without limit: wait
    // for it, or a wake, a bounded time.
    const HANDLE events[2] = {m_writeEvent, m_wakeEvent};
    const DWORD waited = WaitForMultipleObjects(2, events, FALSE, kWriteTimeoutMs);
    if (waited != WAIT_OBJECT_0) {
      CancelIoEx(m_reports, &overlapped);
      // The cancelled write may still use `output` and `overlapped`: let it finish first.
      DWORD count = 0;
      const bool done = GetOverlappedResult(m_reports, &overlapped, &count, TRUE) != FALSE;
      if (waited == WAIT_OBJECT_0 + 1) {
        SetEvent(m_wakeEvent);  // the wake was meant for the reader too
      }
      if (done && count == length) {
        return true;  // it finished just before the cancel
      }
      SetError(waited == WAIT_OBJECT_0 + 1
                   ? "a report write to " + m_path + " was cancelled for a wake"
                   : "a report write to " + m_path + " was not taken within " +
                         std::to_string(kWriteTimeoutMs) + " ms and was cancelled");
      return false;
    }
  }
  DWORD count = 0;
  if (!GetOverlappedResult(m_reports, &overlapped, &count, FALSE)) {
    SetError("writing a report to " + m_path + " failed: " + SystemErrorText(GetLastError()));
    return false;
  }
  if (count != length) {
    SetError("a report write to " + m_path + " took " + std::to_string(count) + " of " +
             std::to_string(length) + " bytes");
    return false;
  }
  return true;
}

bool Win32HidDevice::ReadReport(uint8_t report[kHidReportSize], int timeoutMs) {
  if (m_readEvent == nullptr || m_wakeEvent == nullptr) {
    return false;
  }
  if (!PrepareReports()) {
    WaitLikeARead(m_wakeEvent, timeoutMs);
    return false;
  }
  const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
  // The read fills a buffer of its own, sized from the caps; the caller's buffer is written
  // only on success.
  std::vector<uint8_t> input(m_inputLength, 0);
  OVERLAPPED overlapped = {};
  overlapped.hEvent = m_readEvent;
  ResetEvent(m_readEvent);
  DWORD count = 0;
  if (!ReadFile(m_reports, input.data(), static_cast<DWORD>(input.size()), &count, &overlapped) &&
      GetLastError() != ERROR_IO_PENDING) {
    // Nothing is pending (the device is gone, for instance). Keep the caller's pace as a wait
    // would (unless woken), so a reading loop does not spin.
    WaitLikeARead(m_wakeEvent, timeoutMs);
    return false;
  }
  // The read's completion, a wake, or the time: whichever comes first.
  const HANDLE events[2] = {m_readEvent, m_wakeEvent};
  if (WaitForMultipleObjects(2, events, FALSE, wait) != WAIT_OBJECT_0) {
    CancelIoEx(m_reports, &overlapped);
    // The cancelled read may still be writing to `input` and `overlapped`: let it finish
    // before both go out of scope. A report that completed the read just before the cancel
    // is kept rather than lost.
    if (!GetOverlappedResult(m_reports, &overlapped, &count, TRUE) || count == 0) {
      return false;
    }
  } else if (!GetOverlappedResult(m_reports, &overlapped, &count, FALSE) || count == 0) {
    return false;  // the read ended in failure and carries no report
  }
  std::memcpy(report, input.data(), std::min(input.size(), kHidReportSize));
  return true;
}

void Win32HidDevice::WakeRead() {
  if (m_wakeEvent != nullptr) {
    SetEvent(m_wakeEvent);
  }
}

bool ReadCollectionCaps(const IHidCalls& hid, HANDLE handle, CollectionCaps* caps) {
  HidCaps found = {};
  if (!hid.GetCaps(handle, &found)) {
    return false;
  }
  caps->usagePage = found.UsagePage;
  caps->usage = found.Usage;
  caps->inputLength = found.InputReportByteLength;
  caps->outputLength = found.OutputReportByteLength;
  // Not told by every HID.DLL: then taken as none, as the lengths alone would say.
  std::vector<UCHAR> ids;
  caps->reportIds = hid.GetReportIds(handle, &ids) && UsesReportIds(ids);
  return true;
}

std::unique_ptr<IHidDevice> OpenHidDevice(const IHidCalls& hid, const std::string& path) {
  const HANDLE identity = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
  if (!IsOpen(identity)) {
    return nullptr;
  }
  return std::make_unique<Win32HidDevice>(hid, path, identity);
}

}  // namespace win32hid
