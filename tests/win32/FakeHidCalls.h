#pragma once
// A stand-in for HID.DLL's driver calls: answers from settings and records the handle each
// call was made on.
#include <mutex>
#include <vector>

#include "link/hid/win32/HidDll.h"

class FakeHidCalls final : public win32hid::IHidCalls {
 public:
  bool GetAttributes(HANDLE device, win32hid::HidAttributes* attributes) const override {
    Record(device);
    attributes->VendorID = vendorId;
    attributes->ProductID = productId;
    return true;
  }
  bool GetIndexedString(HANDLE device, ULONG, void*, ULONG) const override {
    Record(device);
    if (stringError != 0) {
      SetLastError(stringError);
      return false;
    }
    return true;
  }
  bool GetCaps(HANDLE device, win32hid::HidCaps* caps) const override {
    Record(device);
    if (capsError != 0) {
      SetLastError(capsError);
      return false;
    }
    *caps = win32hid::HidCaps{};
    caps->UsagePage = usagePage;
    caps->InputReportByteLength = inputLength;
    caps->OutputReportByteLength = outputLength;
    return true;
  }
  bool GetReportIds(HANDLE device, std::vector<UCHAR>* ids) const override {
    Record(device);
    *ids = reportIds;
    return true;
  }
  std::vector<HANDLE> Handles() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_handles;
  }

  USHORT vendorId = 0x1A2B;
  USHORT productId = 0x3CFF;
  USHORT usagePage = 0xFF00;
  USHORT inputLength = 65;
  USHORT outputLength = 65;
  std::vector<UCHAR> reportIds = {0};  // of the caps of every report item
  DWORD stringError = 0;               // the request for a string fails with this code
  DWORD capsError = 0;

 private:
  void Record(HANDLE device) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handles.push_back(device);
  }
  mutable std::mutex m_mutex;
  mutable std::vector<HANDLE> m_handles;
};
