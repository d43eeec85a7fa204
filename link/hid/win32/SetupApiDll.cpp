/*
 * Binds five SetupAPI entry points in the constructor and frees the library in the destructor. The
 * pointers are public and unguarded, so a caller must check Loaded() first and must not use them
 * once the object is gone.
 */
#include "link/hid/win32/SetupApiDll.h"

#include "base/DllFunctionWin32.h"
#include "base/SystemLibraryWin32.h"

namespace win32hid {

SetupApiDll::SetupApiDll() : m_module(LoadSystemLibrary(L"setupapi.dll")) {
  // The type comes from the member itself, so it follows the header; the name must stay the same
  // "A" export that the member is declared from.
  getClassDevs = DllFunction<decltype(getClassDevs)>(m_module, "SetupDiGetClassDevsA");
  destroyDeviceInfoList =
      DllFunction<decltype(destroyDeviceInfoList)>(m_module, "SetupDiDestroyDeviceInfoList");
  enumDeviceInterfaces =
      DllFunction<decltype(enumDeviceInterfaces)>(m_module, "SetupDiEnumDeviceInterfaces");
  getDeviceInterfaceDetail =
      DllFunction<decltype(getDeviceInterfaceDetail)>(m_module, "SetupDiGetDeviceInterfaceDetailA");
  getDeviceRegistryProperty = DllFunction<decltype(getDeviceRegistryProperty)>(
      m_module, "SetupDiGetDeviceRegistryPropertyA");
  m_loaded = getClassDevs != nullptr && destroyDeviceInfoList != nullptr &&
             enumDeviceInterfaces != nullptr && getDeviceInterfaceDetail != nullptr &&
             getDeviceRegistryProperty != nullptr;
}

SetupApiDll::~SetupApiDll() {
  if (m_module != nullptr)
    FreeLibrary(m_module);
}

}  // namespace win32hid
