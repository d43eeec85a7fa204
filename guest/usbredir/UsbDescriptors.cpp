/*
 * Builds the USB and HID descriptors as raw bytes from a device layout. Configuration nests the
 * result of Hid for each interface, and Hid states the size of the report descriptor stored in the
 * same interface layout, so the lengths the host reads agree with what it fetches later.
 */
#include "guest/usbredir/UsbDescriptors.h"

namespace usbdesc {
namespace {
// USB fields are little-endian: 0x0111 is stored as 11 01.
void Put16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
}  // namespace

std::vector<uint8_t> Device(const UsbDeviceLayout& layout) {
  std::vector<uint8_t> d = {18, kDevice};
  Put16(d, 0x0200);              // bcdUSB 2.0
  d.insert(d.end(), {0, 0, 0});  // class per interface
  d.push_back(64);               // ep0 max packet
  Put16(d, layout.vendorId);
  Put16(d, layout.productId);
  Put16(d, layout.bcdDevice);
  // Strings 1, 2 and 3 are manufacturer, product and serial; the 3 has to match kSerialStringIndex
  // in TabletRedirDevice.cpp.
  d.insert(d.end(), {1, 2, 3, 1});  // strings, one configuration
  return d;
}

std::vector<uint8_t> Hid(const HidInterfaceLayout& iface) {
  std::vector<uint8_t> d = {9, kHid};
  Put16(d, 0x0111);  // HID 1.11
  d.insert(d.end(), {0, 1, kHidReport});
  Put16(d, static_cast<uint16_t>(iface.reportDescriptor.size()));
  return d;
}

std::vector<uint8_t> Configuration(const UsbDeviceLayout& layout) {
  // Bytes 2 and 3 are placeholders for the total length. 0x80 means bus powered, and 50 counts
  // units of 2 mA, so 100 mA.
  std::vector<uint8_t> d = {
      9, kConfiguration, 0, 0, static_cast<uint8_t>(layout.interfaces.size()), 1, 0, 0x80, 50};
  for (const HidInterfaceLayout& iface : layout.interfaces) {
    const uint8_t endpoints = iface.outEndpoint ? 2 : 1;
    d.insert(d.end(), {9, 4, iface.number, 0, endpoints, 3, 0, 0, 0});
    std::vector<uint8_t> hid = Hid(iface);
    d.insert(d.end(), hid.begin(), hid.end());
    d.insert(d.end(), {7, 5, iface.inEndpoint, 3});
    Put16(d, iface.maxPacket);
    d.push_back(iface.intervalMs);
    if (iface.outEndpoint) {
      d.insert(d.end(), {7, 5, iface.outEndpoint, 3});
      Put16(d, iface.maxPacket);
      d.push_back(iface.intervalMs);
    }
  }
  // The total covers all nested descriptors, so it is known only now: 41 bytes are written as 29
  // 00.
  d[2] = static_cast<uint8_t>(d.size() & 0xFF);
  d[3] = static_cast<uint8_t>(d.size() >> 8);
  return d;
}

std::vector<uint8_t> String(const std::string& ascii) {
  std::vector<uint8_t> d = {0, kString};
  for (char c : ascii) {
    Put16(d, static_cast<uint8_t>(c));
  }
  // The length includes the two-byte head, so "AB" gives 6.
  d[0] = static_cast<uint8_t>(d.size());
  return d;
}

std::vector<uint8_t> LanguageList() {
  std::vector<uint8_t> d = {4, kString};
  Put16(d, kLangEnglishUs);
  return d;
}

std::vector<uint8_t> VendorReport(uint8_t inBytes, uint8_t outBytes) {
  std::vector<uint8_t> d = {
      0x06, 0x00,    0xFF,  // usage page (vendor 0xFF00)
      0x09, 0x01,           // usage 1
      0xA1, 0x01,           // collection (application)
      0x15, 0x00,           //   logical minimum 0
      0x26, 0xFF,    0x00,  //   logical maximum 255
      0x75, 0x08,           //   report size 8
      0x09, 0x01,           //   usage 1
      0x95, inBytes,        //   report count
      0x81, 0x02,           //   input (data, variable, absolute)
  };
  // An input-only interface gets no output item: the descriptor is 21 bytes long without it and 27
  // with it. No report ID is declared, so reports consist of data bytes alone.
  if (outBytes > 0) {
    d.insert(d.end(), {0x09, 0x01, 0x95, outBytes, 0x91, 0x02});  // output (data, var, abs)
  }
  d.push_back(0xC0);  // end collection
  return d;
}
}  // namespace usbdesc
