#pragma once
// HID.DLL, bound at run time: the entry points the port uses. The types are declared here so
// that no driver-kit header is needed.
#include <windows.h>

#include <vector>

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

// The leading fields of a button or value caps record (HIDP_BUTTON_CAPS, HIDP_VALUE_CAPS: 72
// bytes each, the report ID at the same place in both); the rest is not read.
struct HidItemCaps {
  USHORT UsagePage;
  UCHAR ReportID;
  UCHAR Rest[69];
};
static_assert(sizeof(HidItemCaps) == 72, "HIDP_BUTTON_CAPS and HIDP_VALUE_CAPS are 72 bytes");

// HIDP_REPORT_TYPE.
enum HidReportType : int { kHidInput = 0, kHidOutput = 1, kHidFeature = 2 };

using PreparsedData = void*;  // opaque, owned by HID.DLL until freed
constexpr LONG kHidpStatusSuccess = 0x00110000;

using GetHidGuidFn = void(WINAPI*)(GUID* hidGuid);
using GetAttributesFn = BOOLEAN(WINAPI*)(HANDLE device, HidAttributes* attributes);
using GetIndexedStringFn = BOOLEAN(WINAPI*)(HANDLE device, ULONG index, PVOID buffer,
                                            ULONG bufferLength);
using GetPreparsedDataFn = BOOLEAN(WINAPI*)(HANDLE device, PreparsedData* data);
using FreePreparsedDataFn = BOOLEAN(WINAPI*)(PreparsedData data);
using GetCapsFn = LONG(WINAPI*)(PreparsedData data, HidCaps* caps);
// HidP_GetButtonCaps and HidP_GetValueCaps.
using GetItemCapsFn = LONG(WINAPI*)(HidReportType type, HidItemCaps* caps, USHORT* length,
                                    PreparsedData data);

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
  // The report IDs of the collection's input, output and feature items (its button and value
  // caps; 0 where the collection uses no report IDs), one per caps record.
  virtual bool GetReportIds(HANDLE device, std::vector<UCHAR>* ids) const = 0;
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
  // False also when this HID.DLL lacks the caps calls.
  bool GetReportIds(HANDLE device, std::vector<UCHAR>* ids) const override;

 private:
  HMODULE m_module = nullptr;
  GetHidGuidFn m_getHidGuid = nullptr;
  GetAttributesFn m_getAttributes = nullptr;
  GetIndexedStringFn m_getIndexedString = nullptr;
  GetPreparsedDataFn m_getPreparsedData = nullptr;
  FreePreparsedDataFn m_freePreparsedData = nullptr;
  GetCapsFn m_getCaps = nullptr;
  GetItemCapsFn m_getButtonCaps = nullptr;
  GetItemCapsFn m_getValueCaps = nullptr;
  bool m_loaded = false;
};

}  // namespace win32hid
