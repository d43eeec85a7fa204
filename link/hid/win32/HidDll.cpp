#include "link/hid/win32/HidDll.h"

#include "base/SystemLibraryWin32.h"

namespace win32hid {
namespace {
// GetProcAddress returns a generic procedure; the cast to the real signature goes through
// void* to keep -Wcast-function-type quiet.
template <typename Fn>
Fn LookUp(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
}  // namespace

HidDll::HidDll() {
  m_module = LoadSystemLibrary(L"hid.dll");  // never a hid.dll beside the program
  if (m_module == nullptr) {
    return;
  }
  m_getHidGuid = LookUp<GetHidGuidFn>(m_module, "HidD_GetHidGuid");
  m_getAttributes = LookUp<GetAttributesFn>(m_module, "HidD_GetAttributes");
  m_getIndexedString = LookUp<GetIndexedStringFn>(m_module, "HidD_GetIndexedString");
  m_getPreparsedData = LookUp<GetPreparsedDataFn>(m_module, "HidD_GetPreparsedData");
  m_freePreparsedData = LookUp<FreePreparsedDataFn>(m_module, "HidD_FreePreparsedData");
  m_getCaps = LookUp<GetCapsFn>(m_module, "HidP_GetCaps");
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
  m_freePreparsedData(data);
  if (status != kHidpStatusSuccess) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  return true;
}

}  // namespace win32hid
