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
#include "tests/link/RefusingBackend.h"

namespace {
using refusing::Behaviour;
using refusing::kPath;
using refusing::kPid;
using refusing::kVid;
using refusing::OneDeviceBackend;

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

TEST(HidPortTroubleTest, TheTraceRecordsRefusalsAfterTheirEvents) {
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
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# LIST ", 0) == 0)
      continue;                                                             // the search's listing
    lines.push_back(line.substr(line[0] == '#' ? 0 : line.find(' ') + 1));  // without the time
  }
  ASSERT_EQ(lines.size(), 6u) << out.str();
  EXPECT_EQ(lines[0], std::string("OPEN d1 ") + kPath);
  EXPECT_EQ(lines[1], "STRING d1 200");
  EXPECT_EQ(lines[2], "# STRING d1 200 failed: the device said no (error 31)");
  EXPECT_EQ(lines[3].substr(0, 7), "OUT d1 ");
  EXPECT_EQ(lines[4], "REFUSED d1 the device said no (error 31)");
  EXPECT_EQ(lines[5], "CLOSE d1");

  std::istringstream again(out.str());
  std::vector<TraceEvent> events;
  size_t bad = 0;
  EXPECT_TRUE(ParseTrace(again, &events, &bad)) << "line " << bad;
  EXPECT_EQ(events.size(), 5u);  // the refusal is an event of its own
}
}  // namespace
