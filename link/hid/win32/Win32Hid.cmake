# The Windows HID backend (included from link/CMakeLists.txt for WIN32 builds): SetupAPI for
# enumeration, the configuration manager for locations, HID.DLL, all three bound at run time
# from the system folder (no load-time import of them); user32 device notifications.
add_library(vbl_hid_win32 STATIC
  hid/win32/HidDll.cpp hid/win32/SetupApiDll.cpp hid/win32/CfgMgrDll.cpp
  hid/win32/Win32HidDevice.cpp hid/win32/Win32HidBackend.cpp
  hid/win32/UsbLocationPath.cpp hid/win32/Win32ArrivalWatcher.cpp hid/win32/CollectionCaps.cpp)
target_link_libraries(vbl_hid_win32 PUBLIC vbl_hid_core vbl_base PRIVATE vbl_warnings)

set(VBL_HID_PLATFORM_SOURCES hid/win32/PlatformBackendWin32.cpp)
set(VBL_HID_PLATFORM_LIBS vbl_hid_win32)
