/*
 * Binds four configuration manager entry points when the object is built and frees the library
 * when it goes, so the pointers must not be called after that.
 */
#include "link/hid/win32/CfgMgrDll.h"

#include "base/DllFunctionWin32.h"
#include "base/SystemLibraryWin32.h"

namespace win32hid {

CfgMgrDll::CfgMgrDll() : m_module(LoadSystemLibrary(L"cfgmgr32.dll")) {
  locateDevNode = DllFunction<decltype(locateDevNode)>(m_module, "CM_Locate_DevNodeA");
  getParent = DllFunction<decltype(getParent)>(m_module, "CM_Get_Parent");
  getDeviceId = DllFunction<decltype(getDeviceId)>(m_module, "CM_Get_Device_IDA");
  getDevNodeRegistryProperty = DllFunction<decltype(getDevNodeRegistryProperty)>(
      m_module, "CM_Get_DevNode_Registry_PropertyA");
  // One missing entry point leaves the object not loaded, even though the pointers that were found
  // stay set.
  m_loaded = locateDevNode != nullptr && getParent != nullptr && getDeviceId != nullptr &&
             getDevNodeRegistryProperty != nullptr;
}

CfgMgrDll::~CfgMgrDll() {
  if (m_module != nullptr)
    FreeLibrary(m_module);
}

}  // namespace win32hid
