#include "link/hid/linux/HidrawDevice.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "link/hid/linux/UsbStringRequest.h"

HidrawDevice::HidrawDevice(hid_device* device, const HidrawUsbInfo& usb)
    : m_device(device), m_usb(usb) {}

HidrawDevice::~HidrawDevice() {
  hid_close(m_device);
}

bool HidrawDevice::GetAttributes(uint16_t* vendorId, uint16_t* productId) {
  hid_device_info* info = hid_get_device_info(m_device);  // owned by the device
  if (!info)
    return false;
  *vendorId = info->vendor_id;
  *productId = info->product_id;
  return true;
}

bool HidrawDevice::GetIndexedString(int index, uint8_t* buffer, size_t length) {
  return RequestUsbString(m_usb.busNumber, m_usb.deviceAddress, index, buffer, length);
}

bool HidrawDevice::WriteReport(const uint8_t report[kHidReportSize]) {
  // Report ID 0 first: hidraw passes the 64 bytes after it to the device.
  return hid_write(m_device, report, kHidReportSize) >= 0;
}

bool HidrawDevice::ReadReport(uint8_t report[kHidReportSize], int timeoutMs) {
  // The device uses no report IDs, so hidraw hands over the 64-byte body alone; the caller's
  // report carries a report ID byte in front of it.
  uint8_t body[kHidReportSize - 1];
  const int n = hid_read_timeout(m_device, body, sizeof body, timeoutMs);
  if (n < 0) {
    // A node that has gone fails at once; wait out the read time all the same, so that a
    // reader looping on a removed device does not spin until the port is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return false;
  }
  if (n == 0)
    return false;
  std::memset(report, 0, kHidReportSize);
  std::memcpy(report + 1, body, static_cast<size_t>(n));
  return true;
}
