#pragma once
// HID.DLL, bound at run time: the three entry points the port uses. The types are declared
// here so that no driver-kit header is needed.
#include <windows.h>

namespace win32hid {

// The attributes record HidD_GetAttributes fills (12 bytes).
struct HidAttributes {
  ULONG Size;
  USHORT VendorID;
  USHORT ProductID;
  USHORT VersionNumber;
};

using GetHidGuidFn = void(WINAPI*)(GUID* hidGuid);
using GetAttributesFn = BOOLEAN(WINAPI*)(HANDLE device, HidAttributes* attributes);
using GetIndexedStringFn = BOOLEAN(WINAPI*)(HANDLE device, ULONG index, PVOID buffer,
                                            ULONG bufferLength);

// Loads HID.DLL and looks up its entry points; stays loaded for the object's life.
class HidDll {
 public:
  HidDll();
  ~HidDll();
  HidDll(const HidDll&) = delete;
  HidDll& operator=(const HidDll&) = delete;

  // True when the library and all three entry points were found.
  bool Loaded() const { return m_loaded; }
  // The HID device-interface class; false when the library is missing.
  bool HidGuid(GUID* guid) const;
  bool GetAttributes(HANDLE device, HidAttributes* attributes) const;
  bool GetIndexedString(HANDLE device, ULONG index, void* buffer, ULONG length) const;

 private:
  HMODULE m_module = nullptr;
  GetHidGuidFn m_getHidGuid = nullptr;
  GetAttributesFn m_getAttributes = nullptr;
  GetIndexedStringFn m_getIndexedString = nullptr;
  bool m_loaded = false;
};

}  // namespace win32hid
