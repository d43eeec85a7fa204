#pragma once
// USB descriptors of a full-speed HID device with one or more HID interfaces, each with an
// interrupt IN endpoint and optionally an interrupt OUT endpoint.
#include <cstdint>
#include <string>
#include <vector>

struct HidInterfaceLayout {
  uint8_t number;
  uint8_t inEndpoint;   // 0x81..0x8F
  uint8_t outEndpoint;  // 0x01..0x0F, or 0 for none
  uint16_t maxPacket;
  uint8_t intervalMs;
  std::vector<uint8_t> reportDescriptor;
};

struct UsbDeviceLayout {
  uint16_t vendorId;
  uint16_t productId;
  uint16_t bcdDevice;
  std::string manufacturer;
  std::string product;
  std::string serial;
  std::vector<HidInterfaceLayout> interfaces;
};

namespace usbdesc {
constexpr uint8_t kDevice = 1;
constexpr uint8_t kConfiguration = 2;
constexpr uint8_t kString = 3;
constexpr uint8_t kHid = 0x21;
constexpr uint8_t kHidReport = 0x22;
constexpr uint16_t kLangEnglishUs = 0x0409;

std::vector<uint8_t> Device(const UsbDeviceLayout& layout);
std::vector<uint8_t> Configuration(const UsbDeviceLayout& layout);
// The 9-byte HID class descriptor of one interface.
std::vector<uint8_t> Hid(const HidInterfaceLayout& iface);
// String descriptor: index 0 gives the language list; others the text as UTF-16LE.
std::vector<uint8_t> String(const std::string& ascii);
std::vector<uint8_t> LanguageList();

// A vendor-defined HID report descriptor: one input report of `inBytes` bytes and, when
// `outBytes` > 0, one output report of `outBytes` bytes; no report IDs.
std::vector<uint8_t> VendorReport(uint8_t inBytes, uint8_t outBytes);
}  // namespace usbdesc
