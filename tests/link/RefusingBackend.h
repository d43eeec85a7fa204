#pragma once
// A backend with one HID device that refuses what a test tells it to (the bootloader request,
// report writes) and gives a reason of the system's kind.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/hid/HidBackend.h"

namespace refusing {
constexpr uint16_t kVid = 0x1A2B;
constexpr uint16_t kPid = 0x3CFF;
inline const char kPath[] = "\\\\?\\hid#vid_1a2b&pid_3cff#1#{hid}";

// What the device does, shared with the test after the port has taken the device.
struct Behaviour {
  std::mutex mutex;
  bool stringAccepted = true;
  int writesAccepted = 1000;  // writes that succeed before they start failing
  int writesTried = 0;
};

class RefusingDevice final : public IHidDevice {
 public:
  explicit RefusingDevice(Behaviour& behaviour) : m_behaviour(behaviour) {}
  bool GetAttributes(uint16_t* vendorId, uint16_t* productId, uint16_t* releaseNumber) override {
    *vendorId = kVid;
    *productId = kPid;
    if (releaseNumber != nullptr)
      *releaseNumber = 0;
    return true;
  }
  bool GetIndexedString(int, uint8_t*, size_t) override {
    std::lock_guard<std::mutex> lock(m_behaviour.mutex);
    return m_behaviour.stringAccepted;
  }
  bool WriteReport(const uint8_t*) override {
    std::lock_guard<std::mutex> lock(m_behaviour.mutex);
    return ++m_behaviour.writesTried <= m_behaviour.writesAccepted;
  }
  bool ReadReport(uint8_t*, int) override { return false; }
  void WakeRead() override {}
  std::string LastError() const override { return "the device said no (error 31)"; }

 private:
  Behaviour& m_behaviour;
};

class OneDeviceBackend final : public IHidBackend {
 public:
  explicit OneDeviceBackend(Behaviour& behaviour) : m_behaviour(behaviour) {}
  bool Available() const override { return true; }
  std::vector<std::string> EnumerateInterfaces() override { return {kPath}; }
  std::unique_ptr<IHidDevice> Open(const std::string&) override {
    return std::make_unique<RefusingDevice>(m_behaviour);
  }
  void* RegisterNotifications(IWindowTarget*) override { return nullptr; }
  void UnregisterNotifications(void*) override {}

 private:
  Behaviour& m_behaviour;
};

}  // namespace refusing
