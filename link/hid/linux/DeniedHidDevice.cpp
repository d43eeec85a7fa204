#include "link/hid/linux/DeniedHidDevice.h"

#include <chrono>
#include <thread>

DeniedHidDevice::DeniedHidDevice(std::string path, const HidrawUsbInfo& usb,
                                 std::function<void(const std::string&)> report)
    : m_path(std::move(path)), m_usb(usb), m_report(std::move(report)) {}

bool DeniedHidDevice::GetAttributes(uint16_t* vendorId, uint16_t* productId) {
  *vendorId = m_usb.vendorId;
  *productId = m_usb.productId;
  return true;
}

bool DeniedHidDevice::GetIndexedString(int, uint8_t*, size_t) {
  m_report(m_path);
  return false;
}

bool DeniedHidDevice::WriteReport(const uint8_t*) {
  m_report(m_path);
  return false;
}

bool DeniedHidDevice::ReadReport(uint8_t*, int timeoutMs) {
  m_report(m_path);
  std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));  // as a read that got nothing
  return false;
}
