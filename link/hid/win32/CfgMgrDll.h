#pragma once
// CFGMGR32.DLL, the configuration manager, loaded at run time from the system folder: a
// load-time import would be looked for beside the program before the program restricts its
// DLL search.
#include <windows.h>
// After windows.h.
#include <cfgmgr32.h>

namespace win32hid {

class CfgMgrDll {
 public:
  CfgMgrDll();
  ~CfgMgrDll();
  CfgMgrDll(const CfgMgrDll&) = delete;
  CfgMgrDll& operator=(const CfgMgrDll&) = delete;

  // True when the library and all the entry points below were found.
  bool Loaded() const { return m_loaded; }

  decltype(&CM_Locate_DevNodeA) locateDevNode = nullptr;
  decltype(&CM_Get_Parent) getParent = nullptr;
  decltype(&CM_Get_Device_IDA) getDeviceId = nullptr;
  decltype(&CM_Get_DevNode_Registry_PropertyA) getDevNodeRegistryProperty = nullptr;

 private:
  HMODULE m_module = nullptr;
  bool m_loaded = false;
};

}  // namespace win32hid
