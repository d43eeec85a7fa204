// What a tablet's Windows device IDs tell without opening it: the identity in its hardware IDs,
// the serial number in its USB device's instance ID.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/hid/HardwareId.h"

namespace {
using hwid::HardwareId;

TEST(HardwareIdTest, ReadsTheIdentityOfOneHardwareId) {
  struct Case {
    const char* text;
    bool parsed;
    HardwareId id;  // vendor, product, has release, release, interface, collection
  } cases[] = {
      {"HID\\VID_1A2B&PID_3C02&REV_0101&MI_00", true, {0x1A2B, 0x3C02, true, 0x0101, 0, -1}},
      {"HID\\VID_1A2B&PID_3C02&REV_0101&MI_0A&Col01", true, {0x1A2B, 0x3C02, true, 0x0101, 10, 1}},
      {"HID\\VID_1A2B&PID_3CFF&REV_0200", true, {0x1A2B, 0x3CFF, true, 0x0200, -1, -1}},
      {"HID\\VID_1A2B&PID_3C02&MI_01", true, {0x1A2B, 0x3C02, false, 0, 1, -1}},
      {"HID\\VID_1A2B&PID_3C02&Col02", true, {0x1A2B, 0x3C02, false, 0, -1, 2}},
      {"HID\\VID_1A2B&PID_3C02&REV_0101&Col12", true, {0x1A2B, 0x3C02, true, 0x0101, -1, 12}},
      {"hid\\vid_1a2b&pid_3c0f&rev_01ab&mi_02&col03", true, {0x1A2B, 0x3C0F, true, 0x01AB, 2, 3}},
      {"USB\\VID_1A2B&PID_3C02&REV_0101", true, {0x1A2B, 0x3C02, true, 0x0101, -1, -1}},
      {"HID\\VID_1A2B&PID_3C02", true, {0x1A2B, 0x3C02, false, 0, -1, -1}},
      // Not a USB device's identity, or not whole.
      {"HID\\VID_1A2B&UP:0001_U:0002", false, {}},
      {"HID_DEVICE_SYSTEM_MOUSE", false, {}},
      {"HID_DEVICE_UP:0001_U:0002", false, {}},
      {"HID\\{00001124-0000-1000-8000-00805f9b34fb}_VID&0002046d_PID&b01d&Col01", false, {}},
      {"HID\\PID_3C02&VID_1A2B", false, {}},
      {"HID\\VID_1A2&PID_3C02", false, {}},
      {"HID\\VID_1A2BC&PID_3C02", false, {}},
      {"HID\\VID_1A2G&PID_3C02", false, {}},
      {"HID\\VID_1A2B&PID_3C02&", false, {}},
      {"HID\\VID_1A2B&PID_3C02&REV_0101&REV_0101", false, {}},
      {"HID\\VID_1A2B&PID_3C02&MI_00&REV_0101", false, {}},
      {"HID\\VID_1A2B&PID_3C02&MI_0", false, {}},
      {"HID\\VID_1A2B&PID_3C02&Col", false, {}},
      {"HID\\VID_1A2B&PID_3C02\\6&1&0&0000", false, {}},
      {"ACPI\\VID_1A2B&PID_3C02", false, {}},
      {"\\VID_1A2B&PID_3C02", false, {}},
      {"HID\\", false, {}},
      {"", false, {}},
      {"\xff\xfe\x01", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HardwareId id;
    id.vendorId = 0x5555;  // left alone when nothing is read
    ASSERT_EQ(hwid::ParseHardwareId(c.text, &id), c.parsed);
    if (!c.parsed) {
      EXPECT_EQ(id.vendorId, 0x5555);
      continue;
    }
    EXPECT_EQ(id.vendorId, c.id.vendorId);
    EXPECT_EQ(id.productId, c.id.productId);
    EXPECT_EQ(id.hasRelease, c.id.hasRelease);
    EXPECT_EQ(id.releaseNumber, c.id.releaseNumber);
    EXPECT_EQ(id.interfaceNumber, c.id.interfaceNumber);
    EXPECT_EQ(id.collection, c.id.collection);
  }
}

// A device lists its most specific hardware ID first; the first one that names an identity
// counts, the others (generic ones such as the usage page's) are passed over.
TEST(HardwareIdTest, TheFirstHardwareIdWithAnIdentityCounts) {
  const std::vector<std::string> collection = {
      "HID\\VID_1A2B&PID_3C02&REV_0101&MI_00&Col02", "HID\\VID_1A2B&PID_3C02&MI_00&Col02",
      "HID\\VID_1A2B&UP:FF00_U:0001", "HID_DEVICE_UP:FF00_U:0001", "HID_DEVICE"};
  HardwareId id;
  ASSERT_TRUE(hwid::IdentityOfHardwareIds(collection, &id));
  EXPECT_EQ(id.productId, 0x3C02);
  EXPECT_TRUE(id.hasRelease);
  EXPECT_EQ(id.releaseNumber, 0x0101);
  EXPECT_EQ(id.collection, 2);

  const std::vector<std::string> genericFirst = {"HID_DEVICE_SYSTEM_MOUSE",
                                                 "HID\\VID_1A2B&PID_3CFF&REV_0300"};
  ASSERT_TRUE(hwid::IdentityOfHardwareIds(genericFirst, &id));
  EXPECT_EQ(id.productId, 0x3CFF);
  EXPECT_EQ(id.releaseNumber, 0x0300);

  EXPECT_FALSE(hwid::IdentityOfHardwareIds({"HID_DEVICE_SYSTEM_KEYBOARD", "HID_DEVICE"}, &id));
  EXPECT_FALSE(hwid::IdentityOfHardwareIds({}, &id));
}

// The collection's usage page, for putting a vendor-defined collection of an interface first.
TEST(HardwareIdTest, UsageOfACollectionFromItsHardwareIds) {
  struct Case {
    std::vector<std::string> ids;
    bool found;
    uint16_t page;
    uint16_t usage;
  } cases[] = {
      {{"HID\\VID_1A2B&PID_3C02&REV_0101&MI_00&Col02", "HID\\VID_1A2B&UP:FF00_U:0001",
        "HID_DEVICE_UP:FF00_U:0001", "HID_DEVICE"},
       true,
       0xFF00,
       0x0001},
      {{"HID\\VID_1A2B&PID_3C02", "HID_DEVICE_SYSTEM_MOUSE", "HID_DEVICE_UP:0001_U:0002"},
       true,
       0x0001,
       0x0002},
      {{"hid\\vid_1a2b&up:000d_u:0002"}, true, 0x000D, 0x0002},
      {{"HID\\VID_1A2B&PID_3C02&REV_0101", "HID_DEVICE"}, false, 0, 0},
      {{"HID_DEVICE_UP:FF0_U:0001", "XHID_DEVICE_UP:FF00_U:0001", "HID\\VID_1A2BUP:FF00_U:0001",
        "HID_DEVICE_UP:FF00_U:00012", "HID_DEVICE_UP:FF00-U:0001", "UP:FF00_U:0001"},
       false,
       0,
       0},
      {{}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids.empty() ? std::string() : c.ids.front());
    uint16_t page = 0x5555;
    uint16_t usage = 0x5555;
    ASSERT_EQ(hwid::UsageOfHardwareIds(c.ids, &page, &usage), c.found);
    if (c.found) {
      EXPECT_EQ(page, c.page);
      EXPECT_EQ(usage, c.usage);
    }
  }
}

// A list of strings as the system stores it: each ends in a NUL, an empty one ends the list.
// A buffer cut short still gives what it holds, and nothing beyond its end is read.
TEST(HardwareIdTest, SplitsAListOfStrings) {
  struct Case {
    std::string bytes;
    std::vector<std::string> strings;
  } cases[] = {
      {std::string("A\0BC\0\0", 6), {"A", "BC"}},
      {std::string("A\0BC\0\0D\0\0", 9), {"A", "BC"}},
      {std::string("A\0BC", 4), {"A", "BC"}},
      {std::string("A\0", 2), {"A"}},
      {std::string("\0\0", 2), {}},
      {std::string(), {}},
  };
  for (const Case& c : cases) {
    // A copy of exactly the buffer's size, so that a read past its end is seen by sanitizers.
    std::vector<char> buffer(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(hwid::SplitStringList(buffer.data(), buffer.size()), c.strings);
  }
}

// Windows makes up an instance ID with '&' in it for a USB device without a serial number;
// a device with one has its serial number there.
TEST(HardwareIdTest, SerialNumberOfAUsbDeviceInstanceId) {
  struct Case {
    const char* instanceId;
    const char* serial;
  } cases[] = {
      {"USB\\VID_1A2B&PID_3C02\\VT0012345", "VT0012345"},
      {"usb\\vid_1a2b&pid_3c02\\a1b2-C3", "a1b2-C3"},
      {"USB\\VID_1A2B&PID_3C02\\5&1A2B3C4D&0&3", ""},  // made up by Windows
      {"USB\\VID_1A2B&PID_3C02\\", ""},
      {"USB\\VID_1A2B&PID_3C02", ""},
      {"USB\\VID_1A2B&PID_3C02&MI_00\\6&1&0&0000", ""},  // one interface of the device
      {"USB\\VID_1A2B&PID_3C02&MI_00\\VT0012345", ""},
      {"HID\\VID_1A2B&PID_3C02\\VT0012345", ""},
      {"USBSTOR\\DISK&VEN_X\\VT0012345", ""},
      {"USB\\ROOT_HUB30\\4&2A0F2B5&0&0", ""},
      {"USB\\VID_1A2B&PID_3C02\\VT00\\12345", ""},
      {"USB\\VID_1A2B&PID_3C02\\VT\x01"
       "0012345",
       ""},  // a control character is no serial
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hwid::SerialOfUsbInstanceId(c.instanceId), c.serial) << c.instanceId;
  }
}
}  // namespace
