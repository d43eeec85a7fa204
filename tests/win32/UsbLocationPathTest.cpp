// The USB location of a Windows HID interface: the instance ID taken from the interface path,
// and which ancestor counts as the USB device.
#include <gtest/gtest.h>

#include "link/hid/win32/UsbLocationPath.h"

namespace {
using win32hid::InstanceIdOfInterfacePath;
using win32hid::IsUsbDeviceInstanceId;

// The prefix and the closing class GUID are dropped, each remaining # becomes a backslash, and
// letters become upper case: hid#vid_1a2b&pid_3cff#6&1&0&0000 gives
// HID\VID_1A2B&PID_3CFF\6&1&0&0000. A path lacking one of these parts gives an empty ID.
TEST(UsbLocationPathTest, InstanceIdComesFromTheInterfacePath) {
  struct Case {
    const char* path;
    const char* id;
  } cases[] = {
      {"\\\\?\\hid#vid_1a2b&pid_3c01&mi_02#7&2b3c4d5e&0&0000#{4d1e55b2-f16f-11cf-88cb-"
       "001111000030}",
       "HID\\VID_1A2B&PID_3C01&MI_02\\7&2B3C4D5E&0&0000"},
      {"\\\\?\\HID#VID_1A2B&PID_3CFF#6&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
       "HID\\VID_1A2B&PID_3CFF\\6&1&0&0000"},
      {"hid#vid_1a2b&pid_3cff#6&1&0&0000#{guid}", ""},  // no \\?\ prefix
      {"\\\\?\\hid#vid_1a2b&pid_3cff", ""},             // no class GUID
      {"\\\\?\\#{guid}", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstanceIdOfInterfacePath(c.path), c.id) << c.path;
  }
}

// Case does not matter, but "USB" must be the whole first part, so USBSTOR fails. An ID with &MI_
// names one interface of a composite device, not the device.
TEST(UsbLocationPathTest, OnlyAWholeUsbDeviceCounts) {
  EXPECT_TRUE(IsUsbDeviceInstanceId("USB\\VID_1A2B&PID_3C01\\5&1A2B3C&0&3"));
  EXPECT_TRUE(IsUsbDeviceInstanceId("usb\\vid_1a2b&pid_3cff\\5&1&0&3"));
  EXPECT_FALSE(IsUsbDeviceInstanceId("USB\\VID_1A2B&PID_3C01&MI_02\\6&1&0&0002"));
  EXPECT_FALSE(IsUsbDeviceInstanceId("HID\\VID_1A2B&PID_3C01&MI_02\\7&1&0&0000"));
  EXPECT_FALSE(IsUsbDeviceInstanceId("USBSTOR\\DISK"));
  EXPECT_FALSE(IsUsbDeviceInstanceId(""));
}

TEST(UsbLocationPathTest, AnUnknownInterfaceHasNoLocation) {
  const win32hid::CfgMgrDll cm;
  // Checked first, so that the empty location below is not put down to a library that did not
  // load.
  ASSERT_TRUE(cm.Loaded());
  EXPECT_EQ(
      win32hid::UsbLocationOfInterfacePath(
          cm,
          "\\\\?\\hid#vid_1a2b&pid_3c01&mi_02#7&0&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"),
      "");
}
}  // namespace
