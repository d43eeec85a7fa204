/*
 * Reads numbers and serial numbers out of Windows device ID text, with no system call and no
 * stored state. An ID is split at its backslashes, and the part behind the bus goes through one
 * strict parser that hardware IDs and USB instance IDs share. Identity and usage are looked up by
 * trying a list's IDs in order until one fits. Output is written only once an ID has been accepted
 * whole, so a failed try leaves nothing behind for the next.
 */
#include "link/hid/HardwareId.h"

namespace hwid {
namespace {
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only `text` is folded, so `prefix` must be given in upper case. A text shorter than the prefix
// does not match.
bool StartsWith(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    if (i >= text.size() || Upper(text[i]) != prefix[i])
      return false;
  }
  return true;
}

// `digits` characters of base 16 (or 10) that make up all of `text`.
bool ReadNumber(const std::string& text, size_t digits, int base, unsigned* value) {
  // The exact length keeps the value in range: four hexadecimal digits reach at most 0xFFFF, so
  // the callers' casts to 16 bits lose nothing. "1A2B" builds up as 1, 26, 418, 6699.
  if (text.size() != digits)
    return false;
  unsigned result = 0;
  for (char c : text) {
    const char u = Upper(c);
    unsigned digit = 0;
    if (u >= '0' && u <= '9')
      digit = static_cast<unsigned>(u - '0');
    else if (base == 16 && u >= 'A' && u <= 'F')
      digit = static_cast<unsigned>(u - 'A' + 10);
    else
      return false;
    result = result * static_cast<unsigned>(base) + digit;
  }
  *value = result;
  return true;
}

// Empty parts are kept, so a doubled or trailing separator shows up in the callers' part counts.
// An empty text gives one empty part, never an empty list.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos)
      return parts;
    start = end + 1;
  }
}

// The device part of an ID after its bus ("VID_..&PID_..&..."), parts in their order.
bool ParseDevicePart(const std::string& device, HardwareId* id) {
  const std::vector<std::string> parts = Split(device, '&');
  if (parts.size() < 2)
    return false;
  HardwareId found;
  unsigned value = 0;
  // StartsWith has to come first: it proves that the part has the four characters substr(4) skips.
  if (!StartsWith(parts[0], "VID_") || !ReadNumber(parts[0].substr(4), 4, 16, &value))
    return false;
  found.vendorId = static_cast<uint16_t>(value);
  if (!StartsWith(parts[1], "PID_") || !ReadNumber(parts[1].substr(4), 4, 16, &value))
    return false;
  found.productId = static_cast<uint16_t>(value);
  // `next` moves only past a part that was recognised. Optional parts may therefore be missing but
  // not swapped: in "MI_00&REV_0101" the REV_ part stays unread and the last check refuses the
  // text.
  size_t next = 2;
  if (next < parts.size() && StartsWith(parts[next], "REV_")) {
    if (!ReadNumber(parts[next].substr(4), 4, 16, &value))
      return false;
    found.hasRelease = true;
    found.releaseNumber = static_cast<uint16_t>(value);
    ++next;
  }
  if (next < parts.size() && StartsWith(parts[next], "MI_")) {
    if (!ReadNumber(parts[next].substr(3), 2, 16, &value))
      return false;
    found.interfaceNumber = static_cast<int>(value);
    ++next;
  }
  if (next < parts.size() && StartsWith(parts[next], "COL")) {
    const std::string digits = parts[next].substr(3);
    // Two to four decimal digits: "COL01" gives 1, "COL1" is refused.
    if (digits.size() < 2 || digits.size() > 4 || !ReadNumber(digits, digits.size(), 10, &value))
      return false;
    found.collection = static_cast<int>(value);
    ++next;
  }
  if (next != parts.size())
    return false;
  *id = found;
  return true;
}
}  // namespace

bool ParseHardwareId(const std::string& text, HardwareId* id) {
  const std::vector<std::string> parts = Split(text, '\\');
  if (parts.size() != 2)
    return false;
  const std::string& bus = parts[0];
  // The size check makes the prefix test an exact match; "HIDX" would pass StartsWith alone.
  if (bus.size() != 3 || !(StartsWith(bus, "HID") || StartsWith(bus, "USB")))
    return false;
  return ParseDevicePart(parts[1], id);
}

bool IdentityOfHardwareIds(const std::vector<std::string>& ids, HardwareId* id) {
  for (const std::string& text : ids) {
    if (ParseHardwareId(text, id))
      return true;
  }
  return false;
}

bool UsageOfHardwareIds(const std::vector<std::string>& ids, uint16_t* usagePage, uint16_t* usage) {
  constexpr size_t kTail = 14;  // "UP:pppp_U:uuuu", at the end of the ID
  for (const std::string& text : ids) {
    // Without this check the subtraction below would wrap around for a short ID.
    if (text.size() < kTail)
      continue;
    const std::string before = text.substr(0, text.size() - kTail);
    const std::string tail = text.substr(before.size());
    // The two accepted beginnings: exactly the 11 characters "HID_DEVICE_", or "HID\" and anything
    // that ends in '&' right before the tail.
    const bool generic = before.size() == 11 && StartsWith(before, "HID_DEVICE_");
    const bool ofVendor = StartsWith(before, "HID\\") && before.back() == '&';
    unsigned page = 0;
    unsigned use = 0;
    // Offsets in the tail: "UP:" at 0, the page at 3 to 6, "_U:" at 7, the usage at 10 to 13.
    if (!(generic || ofVendor) || !StartsWith(tail, "UP:") || !StartsWith(tail.substr(7), "_U:"))
      continue;
    if (!ReadNumber(tail.substr(3, 4), 4, 16, &page) || !ReadNumber(tail.substr(10), 4, 16, &use))
      continue;
    *usagePage = static_cast<uint16_t>(page);
    *usage = static_cast<uint16_t>(use);
    return true;
  }
  return false;
}

std::vector<std::string> SplitStringList(const char* data, size_t size) {
  std::vector<std::string> strings;
  size_t start = 0;
  while (start < size && data[start] != '\0') {
    size_t end = start;
    while (end < size && data[end] != '\0')
      ++end;
    strings.emplace_back(data + start, end - start);
    // For a last string without its NUL, `end` equals `size`, so `start` passes it and the loop
    // ends.
    start = end + 1;
  }
  return strings;
}

std::string SerialOfUsbInstanceId(const std::string& instanceId) {
  const std::vector<std::string> parts = Split(instanceId, '\\');
  if (parts.size() != 3 || parts[0].size() != 3 || !StartsWith(parts[0], "USB"))
    return std::string();
  HardwareId device;
  // An interface, collection or revision part means that the ID is not that of the whole device.
  if (!ParseDevicePart(parts[1], &device) || device.interfaceNumber >= 0 ||
      device.collection >= 0 || device.hasRelease)
    return std::string();
  const std::string& serial = parts[2];
  if (serial.empty() || serial.find('&') != std::string::npos)
    return std::string();
  // Windows takes no serial number with a control character, a byte above 0x7F or a comma.
  for (char c : serial) {
    // Where char is signed, bytes above 0x7F are negative and fall under the first test; where it
    // is unsigned, the second catches them. A space is accepted.
    if (c < ' ' || c > '~' || c == ',')
      return std::string();
  }
  return serial;
}

}  // namespace hwid
