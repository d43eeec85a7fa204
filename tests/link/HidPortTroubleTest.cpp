// What the port keeps of a device's refusals: the bootloader request's result and reports that
// could not be written, with the backend's reason, and the trace lines that record them.
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "link/HidPort.h"
#include "link/hid/TraceDecoder.h"
#include "link/hid/TracingHidBackend.h"
#include "tests/link/LinkTestSupport.h"

namespace {
constexpr uint16_t kVid = 0x1A2B;
constexpr uint16_t kPid = 0x3CFF;
const char kPath[] = "\\\\?\\hid#vid_1a2b&pid_3cff#1#{hid}";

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
  bool GetAttributes(uint16_t* vendorId, uint16_t* productId) override {
    *vendorId = kVid;
    *productId = kPid;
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

TEST(HidPortTroubleTest, KeepsTheBootloaderRequestsResultWithItsReason) {
  Behaviour behaviour;
  OneDeviceBackend backend(behaviour);
  CHidPort port(backend);
  RecordingWindow window;
  ASSERT_EQ(port.FindDevice(kVid, kPid, &window, -1), 1);
  port.RequestBootloaderMode();
  EXPECT_FALSE(port.DeviceTrouble().requestRefused);

  behaviour.stringAccepted = false;
  port.RequestBootloaderMode();
  // Kept across the searches that follow the request.
  port.CloseDevice();
  ASSERT_EQ(port.FindDevice(kVid, kPid, &window, -1), 1);
  const CHidPort::Trouble trouble = port.DeviceTrouble();
  EXPECT_TRUE(trouble.requestRefused);
  EXPECT_EQ(trouble.requestError, "the device said no (error 31)");

  behaviour.stringAccepted = true;
  port.RequestBootloaderMode();
  EXPECT_FALSE(port.DeviceTrouble().requestRefused);
  EXPECT_EQ(port.DeviceTrouble().requestError, "");
}

// A report that cannot be written ends the send: the rest of the frame would be of no use.
TEST(HidPortTroubleTest, AFailedWriteEndsTheSendAndIsCounted) {
  Behaviour behaviour;
  OneDeviceBackend backend(behaviour);
  CHidPort port(backend);
  RecordingWindow window;
  ASSERT_EQ(port.FindDevice(kVid, kPid, &window, -1), 1);
  const std::vector<uint8_t> threeReports(3 * 64, 0x55);
  port.WriteReports(threeReports.data(), static_cast<int>(threeReports.size()));
  EXPECT_EQ(behaviour.writesTried, 3);
  EXPECT_EQ(port.DeviceTrouble().failedWrites, 0u);

  behaviour.writesTried = 0;
  behaviour.writesAccepted = 1;
  port.WriteReports(threeReports.data(), static_cast<int>(threeReports.size()));
  EXPECT_EQ(behaviour.writesTried, 2);
  const CHidPort::Trouble trouble = port.DeviceTrouble();
  EXPECT_EQ(trouble.failedWrites, 1u);
  EXPECT_EQ(trouble.writeError, "the device said no (error 31)");
}

TEST(HidPortTroubleTest, TheTraceRecordsRefusalsAsCommentsAfterTheirEvents) {
  Behaviour behaviour;
  behaviour.stringAccepted = false;
  behaviour.writesAccepted = 0;
  OneDeviceBackend backend(behaviour);
  std::ostringstream out;
  TracingHidBackend tracing(backend, out);
  {
    CHidPort port(tracing);
    RecordingWindow window;
    ASSERT_EQ(port.FindDevice(kVid, kPid, &window, -1), 1);
    port.RequestBootloaderMode();
    EXPECT_EQ(port.DeviceTrouble().requestError, "the device said no (error 31)");
    const uint8_t bytes[2] = {1, 2};
    port.WriteReports(bytes, 2);
  }
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);)
    lines.push_back(line.substr(line[0] == '#' ? 0 : line.find(' ') + 1));  // without the time
  ASSERT_EQ(lines.size(), 6u) << out.str();
  EXPECT_EQ(lines[0], std::string("OPEN ") + kPath);
  EXPECT_EQ(lines[1], "STRING 200");
  EXPECT_EQ(lines[2], "# STRING 200 failed: the device said no (error 31)");
  EXPECT_EQ(lines[3].substr(0, 4), "OUT ");
  EXPECT_EQ(lines[4], "# OUT failed: the device said no (error 31)");
  EXPECT_EQ(lines[5], "CLOSE");

  std::istringstream again(out.str());
  std::vector<TraceEvent> events;
  size_t bad = 0;
  EXPECT_TRUE(ParseTrace(again, &events, &bad)) << "line " << bad;
  EXPECT_EQ(events.size(), 4u);
}
}  // namespace
