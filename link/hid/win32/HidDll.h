#pragma once
// HID.DLL, bound at run time: the entry points the port uses. The types are declared here so
// that no driver-kit header is needed.
#include <windows.h>

namespace win32hid {

// The attributes record HidD_GetAttributes fills (12 bytes).
struct HidAttributes {
  ULONG Size;
  USHORT VendorID;
  USHORT ProductID;
  USHORT VersionNumber;
};

// The capabilities record HidP_GetCaps fills (64 bytes). The report lengths count the report
// ID byte.
struct HidCaps {
  USHORT Usage;
  USHORT UsagePage;
  USHORT InputReportByteLength;
  USHORT OutputReportByteLength;
  USHORT FeatureReportByteLength;
  USHORT Reserved[17];
  USHORT NumberLinkCollectionNodes;
  USHORT NumberInputButtonCaps;
  USHORT NumberInputValueCaps;
  USHORT NumberInputDataIndices;
  USHORT NumberOutputButtonCaps;
  USHORT NumberOutputValueCaps;
  USHORT NumberOutputDataIndices;
  USHORT NumberFeatureButtonCaps;
  USHORT NumberFeatureValueCaps;
  USHORT NumberFeatureDataIndices;
};
static_assert(sizeof(HidCaps) == 64, "HIDP_CAPS is 64 bytes");

using PreparsedData = void*;  // opaque, owned by HID.DLL until freed
constexpr LONG kHidpStatusSuccess = 0x00110000;

using GetHidGuidFn = void(WINAPI*)(GUID* hidGuid);
using GetAttributesFn = BOOLEAN(WINAPI*)(HANDLE device, HidAttributes* attributes);
using GetIndexedStringFn = BOOLEAN(WINAPI*)(HANDLE device, ULONG index, PVOID buffer,
                                            ULONG bufferLength);
using GetPreparsedDataFn = BOOLEAN(WINAPI*)(HANDLE device, PreparsedData* data);
using FreePreparsedDataFn = BOOLEAN(WINAPI*)(PreparsedData data);
using GetCapsFn = LONG(WINAPI*)(PreparsedData data, HidCaps* caps);

// The HID.DLL calls a device makes, all on a handle opened without FILE_FLAG_OVERLAPPED (they
// go through DeviceIoControl without an OVERLAPPED record). An interface so that tests can
// stand in for the driver.
class IHidCalls {
 public:
  virtual ~IHidCalls() = default;
  virtual bool GetAttributes(HANDLE device, HidAttributes* attributes) const = 0;
  virtual bool GetIndexedString(HANDLE device, ULONG index, void* buffer, ULONG length) const = 0;
  // The top-level collection's usage and report lengths (preparsed data, then its caps).
  virtual bool GetCaps(HANDLE device, HidCaps* caps) const = 0;
};

// Loads HID.DLL and looks up its entry points; stays loaded for the object's life.
class HidDll final : public IHidCalls {
 public:
  HidDll();
  ~HidDll() override;
  HidDll(const HidDll&) = delete;
  HidDll& operator=(const HidDll&) = delete;

  // True when the library and all its entry points were found.
  bool Loaded() const { return m_loaded; }
  // The HID device-interface class; false when the library is missing.
  bool HidGuid(GUID* guid) const;
  bool GetAttributes(HANDLE device, HidAttributes* attributes) const override;
  bool GetIndexedString(HANDLE device, ULONG index, void* buffer, ULONG length) const override;
  bool GetCaps(HANDLE device, HidCaps* caps) const override;

 private:
  HMODULE m_module = nullptr;
  GetHidGuidFn m_getHidGuid = nullptr;
  GetAttributesFn m_getAttributes = nullptr;
  GetIndexedStringFn m_getIndexedString = nullptr;
  GetPreparsedDataFn m_getPreparsedData = nullptr;
  FreePreparsedDataFn m_freePreparsedData = nullptr;
  GetCapsFn m_getCaps = nullptr;
  bool m_loaded = false;
};

}  // namespace win32hid
