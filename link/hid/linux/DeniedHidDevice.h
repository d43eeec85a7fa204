#pragma once
// A hidraw node that exists but may not be opened by this user. It answers the identity from
// sysfs (readable by anyone), so that a search can still pick it by vendor, product and
// interface; every use after that fails and reports the denial (once per node), naming the
// node, instead of the tablet silently counting as not connected. A bootloader search asks
// DeniedAccess and passes it over.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "link/hid/HidBackend.h"
#include "link/hid/linux/HidrawSysfs.h"

class DeniedHidDevice final : public IHidDevice {
 public:
  // `note`: the denial as the user is told it (DeniedNodeNote); `report` reports it.
  DeniedHidDevice(std::string path, const HidrawUsbInfo& usb, std::string note,
                  std::function<void(const std::string&)> report);

  bool GetAttributes(uint16_t* vendorId, uint16_t* productId,
                     uint16_t* releaseNumber = nullptr) override;
  std::string LastError() const override;
  std::string DeniedAccess() override;
  bool GetIndexedString(int index, uint8_t* buffer, size_t length) override;
  bool WriteReport(const uint8_t report[kHidReportSize]) override;
  bool ReadReport(uint8_t report[kHidReportSize], int timeoutMs) override;
  void WakeRead() override;

 private:
  std::string m_path;
  HidrawUsbInfo m_usb;
  std::string m_note;
  std::function<void(const std::string&)> m_report;
  std::mutex m_wakeMutex;
  std::condition_variable m_wakeCv;
  bool m_wake = false;  // guarded by m_wakeMutex
};
