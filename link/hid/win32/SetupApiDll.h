#pragma once
// SETUPAPI.DLL, loaded at run time from the system folder: a load-time import would be looked
// for beside the program before the program restricts its DLL search.
#include <windows.h>
// After windows.h.
#include <setupapi.h>

namespace win32hid {

class SetupApiDll {
 public:
  SetupApiDll();
  ~SetupApiDll();
  SetupApiDll(const SetupApiDll&) = delete;
  SetupApiDll& operator=(const SetupApiDll&) = delete;

  // True when the library and all the entry points below were found.
  bool Loaded() const { return m_loaded; }

  decltype(&SetupDiGetClassDevsA) getClassDevs = nullptr;
  decltype(&SetupDiDestroyDeviceInfoList) destroyDeviceInfoList = nullptr;
  decltype(&SetupDiEnumDeviceInterfaces) enumDeviceInterfaces = nullptr;
  decltype(&SetupDiGetDeviceInterfaceDetailA) getDeviceInterfaceDetail = nullptr;
  decltype(&SetupDiGetDeviceRegistryPropertyA) getDeviceRegistryProperty = nullptr;

 private:
  HMODULE m_module = nullptr;
  bool m_loaded = false;
};

}  // namespace win32hid
