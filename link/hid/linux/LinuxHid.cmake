# The Linux HID backend (included from link/CMakeLists.txt when VBL_BUILD_LINUX_HID is on):
# hidraw through hidapi, libusb for the bootloader request, libudev for sysfs and removals.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VBL_HIDAPI_HIDRAW REQUIRED IMPORTED_TARGET hidapi-hidraw)
pkg_check_modules(VBL_LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)
pkg_check_modules(VBL_LIBUDEV REQUIRED IMPORTED_TARGET libudev)

add_library(vbl_hid_linux STATIC
  hid/linux/LinuxHidBackend.cpp hid/linux/HidrawDevice.cpp hid/linux/DeniedHidDevice.cpp hid/linux/HidrawSysfs.cpp
  hid/linux/HidrawRemovalMonitor.cpp hid/linux/UsbStringRequest.cpp)
target_link_libraries(vbl_hid_linux
  PUBLIC vbl_hid_core Threads::Threads
  PRIVATE PkgConfig::VBL_HIDAPI_HIDRAW PkgConfig::VBL_LIBUSB PkgConfig::VBL_LIBUDEV vbl_warnings)

set(VBL_HID_PLATFORM_SOURCES hid/linux/PlatformBackendLinux.cpp)
set(VBL_HID_PLATFORM_LIBS vbl_hid_linux)
