#pragma once
// What a USB HID device's Windows IDs tell without opening it. A HID collection lists its
// hardware IDs, most specific first ("HID\VID_1A2B&PID_3C02&REV_0101&MI_00&Col01"); the USB
// device above it has the instance ID "USB\VID_1A2B&PID_3C02\<serial number>" when it has a
// serial number, and one that Windows makes up (with '&' in it) when it has none. Plain text
// work, so that it is tested on every system.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hwid {

struct HardwareId {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  bool hasRelease = false;  // REV_ given
  uint16_t releaseNumber = 0;
  int interfaceNumber = -1;  // MI_ (hexadecimal); -1 without one
  int collection = -1;       // Col (decimal); -1 without one
};

// Reads "HID\VID_vvvv&PID_pppp[&REV_rrrr][&MI_ii][&Colcc]" (or "USB\..."), letters in any case,
// the parts in that order and nothing else. `id` is left alone when false.
bool ParseHardwareId(const std::string& text, HardwareId* id);
// The first of a device's hardware IDs that ParseHardwareId reads. False when none does.
bool IdentityOfHardwareIds(const std::vector<std::string>& ids, HardwareId* id);
// The top-level collection's usage page and usage, from the hardware ID that names them
// ("HID\VID_1A2B&UP:FF00_U:0001" or "HID_DEVICE_UP:FF00_U:0001"). False when none does.
bool UsageOfHardwareIds(const std::vector<std::string>& ids, uint16_t* usagePage, uint16_t* usage);
// The strings of a list as the system stores it (each ends in a NUL, an empty string ends the
// list), reading no byte at or past data + size; a last string cut short is kept.
std::vector<std::string> SplitStringList(const char* data, size_t size);
// The serial number in a USB device's instance ID; empty when the device has none (the ID was
// made up by Windows) or the text is not a whole USB device's instance ID.
std::string SerialOfUsbInstanceId(const std::string& instanceId);

}  // namespace hwid
