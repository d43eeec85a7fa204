/*
 * Stands in for a hidraw node that may not be opened: the identity is answered from the stored USB
 * data, while string requests, writes, reads and DeniedAccess call the report function with the
 * path each time, so dropping repeats is up to that function, which must not be empty.
 */
#include "link/hid/linux/DeniedHidDevice.h"

#include <chrono>

DeniedHidDevice::DeniedHidDevice(std::string path, const HidrawUsbInfo& usb, std::string note,
                                 std::function<void(const std::string&)> report)
    : m_path(std::move(path)), m_usb(usb), m_note(std::move(note)), m_report(std::move(report)) {}

bool DeniedHidDevice::GetAttributes(uint16_t* vendorId, uint16_t* productId,
                                    uint16_t* releaseNumber) {
  *vendorId = m_usb.vendorId;
  *productId = m_usb.productId;
  if (releaseNumber)
    *releaseNumber = m_usb.releaseNumber;
  return true;
}

std::string DeniedHidDevice::LastError() const {
  return "permission denied";
}

std::string DeniedHidDevice::DeniedAccess() {
  m_report(m_path);
  return m_note;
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
  // As a read that got nothing: the whole wait, unless woken.
  std::unique_lock<std::mutex> lock(m_wakeMutex);
  // The flag outlives the notification: a WakeRead that comes before the read has begun to wait
  // still ends it at once, and spurious wake-ups do not.
  const auto woken = [this] { return m_wake; };
  if (timeoutMs < 0) {
    m_wakeCv.wait(lock, woken);
  } else {
    m_wakeCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
  }
  m_wake = false;
  return false;
}

void DeniedHidDevice::WakeRead() {
  {
    std::lock_guard<std::mutex> lock(m_wakeMutex);
    m_wake = true;
  }
  m_wakeCv.notify_all();
}
