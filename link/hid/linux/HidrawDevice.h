#pragma once
// One opened hidraw node, through hidapi's hidraw backend. The indexed-string request goes to
// the node's USB device with libusb (hidraw has no way to send it).
#include <hidapi/hidapi.h>

#include "link/hid/HidBackend.h"
#include "link/hid/linux/HidrawSysfs.h"

class HidrawDevice final : public IHidDevice {
 public:
  // Takes ownership of `device`. `usb` is the node's USB parent as sysfs gave it when opened.
  HidrawDevice(hid_device* device, const HidrawUsbInfo& usb);
  ~HidrawDevice() override;
  HidrawDevice(const HidrawDevice&) = delete;
  HidrawDevice& operator=(const HidrawDevice&) = delete;

  bool GetAttributes(uint16_t* vendorId, uint16_t* productId) override;
  bool GetIndexedString(int index, uint8_t* buffer, size_t length) override;
  bool WriteReport(const uint8_t report[kHidReportSize]) override;
  bool ReadReport(uint8_t report[kHidReportSize], int timeoutMs) override;

 private:
  hid_device* m_device;
  HidrawUsbInfo m_usb;
};
