/*
 * Wraps HID.DLL calls on device handles that the caller owns. The constructor looks up the entry
 * points once, and each method checks that they were found before it calls through them, so a
 * missing library shows as a false result. GetCaps and GetReportIds each fetch preparsed data,
 * read from it and free it again before they return.
 */
#include "link/hid/win32/HidDll.h"

#include "base/DllFunctionWin32.h"
#include "base/SystemLibraryWin32.h"

namespace win32hid {

HidDll::HidDll() {
  m_module = LoadSystemLibrary(L"hid.dll");  // never a hid.dll beside the program
  if (m_module == nullptr) {
    return;
  }
  m_getHidGuid = DllFunction<GetHidGuidFn>(m_module, "HidD_GetHidGuid");
  m_getAttributes = DllFunction<GetAttributesFn>(m_module, "HidD_GetAttributes");
  m_getIndexedString = DllFunction<GetIndexedStringFn>(m_module, "HidD_GetIndexedString");
  m_getPreparsedData = DllFunction<GetPreparsedDataFn>(m_module, "HidD_GetPreparsedData");
  m_freePreparsedData = DllFunction<FreePreparsedDataFn>(m_module, "HidD_FreePreparsedData");
  m_getCaps = DllFunction<GetCapsFn>(m_module, "HidP_GetCaps");
  m_getButtonCaps = DllFunction<GetItemCapsFn>(m_module, "HidP_GetButtonCaps");
  m_getValueCaps = DllFunction<GetItemCapsFn>(m_module, "HidP_GetValueCaps");
  // The button and value caps calls are not part of this test: without them the library still
  // counts as loaded and only GetReportIds fails.
  m_loaded = m_getHidGuid != nullptr && m_getAttributes != nullptr &&
             m_getIndexedString != nullptr && m_getPreparsedData != nullptr &&
             m_freePreparsedData != nullptr && m_getCaps != nullptr;
}

HidDll::~HidDll() {
  if (m_module != nullptr) {
    FreeLibrary(m_module);
  }
}

bool HidDll::HidGuid(GUID* guid) const {
  if (!m_loaded) {
    return false;
  }
  m_getHidGuid(guid);
  return true;
}

bool HidDll::GetAttributes(HANDLE device, HidAttributes* attributes) const {
  if (!m_loaded) {
    return false;
  }
  // HidD_GetAttributes expects the caller to have set Size.
  attributes->Size = sizeof(HidAttributes);
  return m_getAttributes(device, attributes) != FALSE;
}

bool HidDll::GetIndexedString(HANDLE device, ULONG index, void* buffer, ULONG length) const {
  return m_loaded && m_getIndexedString(device, index, buffer, length) != FALSE;
}

bool HidDll::GetCaps(HANDLE device, HidCaps* caps) const {
  if (!m_loaded) {
    return false;
  }
  PreparsedData data = nullptr;
  if (!m_getPreparsedData(device, &data) || data == nullptr) {
    return false;
  }
  *caps = HidCaps{};
  const LONG status = m_getCaps(data, caps);
  // Freed before the status is looked at, so the failure path does not leak it.
  m_freePreparsedData(data);
  if (status != kHidpStatusSuccess) {
    // HidP_GetCaps tells of failure in its return value, not through the last error, so one is set
    // for callers that read GetLastError. It comes after the free, which could otherwise overwrite
    // it.
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

bool HidDll::GetReportIds(HANDLE device, std::vector<UCHAR>* ids) const {
  if (!m_loaded || m_getButtonCaps == nullptr || m_getValueCaps == nullptr) {
    return false;
  }
  PreparsedData data = nullptr;
  if (!m_getPreparsedData(device, &data) || data == nullptr) {
    return false;
  }
  HidCaps caps = {};
  // A failure here does not return at once: the loop then skips each list, and control still
  // reaches the free below.
  bool ok = m_getCaps(data, &caps) == kHidpStatusSuccess;
  const struct {
    HidReportType type;
    GetItemCapsFn read;
    USHORT count;
  } lists[] = {
      {kHidInput, m_getButtonCaps, caps.NumberInputButtonCaps},
      {kHidInput, m_getValueCaps, caps.NumberInputValueCaps},
      {kHidOutput, m_getButtonCaps, caps.NumberOutputButtonCaps},
      {kHidOutput, m_getValueCaps, caps.NumberOutputValueCaps},
      {kHidFeature, m_getButtonCaps, caps.NumberFeatureButtonCaps},
      {kHidFeature, m_getValueCaps, caps.NumberFeatureValueCaps},
  };
  // The earlier returns leave the caller's list as it was; from here on it is replaced, and after
  // a failure it may hold the IDs read so far.
  ids->clear();
  for (const auto& list : lists) {
    if (!ok || list.count == 0) {
      continue;
    }
    std::vector<HidItemCaps> records(list.count);
    USHORT length = list.count;  // in records; set to the number filled
    ok = list.read(list.type, records.data(), &length, data) == kHidpStatusSuccess;
    // The check against records.size() keeps the read inside the vector even if the call sets a
    // length above the count passed in. IDs shared by several records are repeated.
    for (USHORT i = 0; ok && i < length && i < records.size(); ++i) {
      ids->push_back(records[i].ReportID);
    }
  }
  m_freePreparsedData(data);
  if (!ok) {
    SetLastError(ERROR_INVALID_DATA);
  }
  return ok;
}

}  // namespace win32hid
