#pragma once
// One opened hidraw node: reports are written to and read from its descriptor, a read waits in
// poll on the descriptor and on an eventfd that wakes it. The indexed-string request goes to
// the node's USB device with libusb (hidraw has no way to send it).
#include <atomic>
#include <string>

#include "link/hid/HidBackend.h"
#include "link/hid/linux/HidrawSysfs.h"

class HidrawDevice final : public IHidDevice {
 public:
  // Takes ownership of `fd`, an open hidraw node. `usb` is the node's USB parent as sysfs gave
  // it when opened.
  HidrawDevice(int fd, const HidrawUsbInfo& usb);
  ~HidrawDevice() override;
  HidrawDevice(const HidrawDevice&) = delete;
  HidrawDevice& operator=(const HidrawDevice&) = delete;

  bool GetAttributes(uint16_t* vendorId, uint16_t* productId,
                     uint16_t* releaseNumber = nullptr) override;
  // From the report descriptor that hidraw hands out (HIDIOCGRDESC).
  bool GetReportSizes(HidReportSizes* sizes) override;
  std::string LastError() const override;
  bool GetIndexedString(int index, uint8_t* buffer, size_t length) override;
  bool WriteReport(const uint8_t report[kHidReportSize]) override;
  bool ReadReport(uint8_t report[kHidReportSize], int timeoutMs) override;
  void WakeRead() override;

 private:
  // Waits for the wake alone (a node that has gone); takes the wake.
  void WaitForWake(int timeoutMs);
  void TakeWake();

  int m_fd;
  int m_wakeFd;         // eventfd
  bool m_gone = false;  // reader's thread only: the node failed, reads only wait
  HidrawUsbInfo m_usb;
  std::atomic<int> m_lastErrno{0};  // of the last failed call
};

// Opens a hidraw node for reading and writing. -1 with errno set when it cannot be opened or
// is not a hidraw node.
int OpenHidrawNode(const char* path);
