# The Linux HID backend (included from link/CMakeLists.txt when VBL_BUILD_LINUX_HID is on):
# hidraw nodes listed and looked up through libudev, libusb for the bootloader request.
vbl_require_pkg(VBL_LIBUSB libusb-1.0 libusb-1.0-0-dev VBL_BUILD_LINUX_HID)
vbl_require_pkg(VBL_LIBUDEV libudev libudev-dev VBL_BUILD_LINUX_HID)

add_library(vbl_hid_linux STATIC
  hid/linux/LinuxHidBackend.cpp hid/linux/HidrawDevice.cpp hid/linux/DeniedHidDevice.cpp hid/linux/DeniedNodeNote.cpp
  hid/linux/HidrawSysfs.cpp hid/linux/UdevProgress.cpp
  hid/linux/HidrawRemovalMonitor.cpp hid/linux/UsbStringRequest.cpp)
target_link_libraries(vbl_hid_linux
  PUBLIC vbl_hid_core Threads::Threads
  PRIVATE PkgConfig::VBL_LIBUSB PkgConfig::VBL_LIBUDEV vbl_warnings)

set(VBL_HID_PLATFORM_SOURCES hid/linux/PlatformBackendLinux.cpp)
set(VBL_HID_PLATFORM_LIBS vbl_hid_linux)
