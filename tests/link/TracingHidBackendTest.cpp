#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "link/Frame.h"
#include "link/HidPort.h"
#include "link/hid/TraceDecoder.h"
#include "link/hid/TracingHidBackend.h"
#include "link/hid/virtual/VirtualHidBus.h"
#include "tests/link/LinkTestSupport.h"

namespace {
class EchoDevice : public IVirtualHidDevice {
 public:
  explicit EchoDevice(VirtualHidBus& bus) : m_bus(bus) {}
  void OnOutputReport(const std::string& path, const uint8_t* report) override {
    m_bus.DeliverInputReport(path, report);
  }
  bool OnGetIndexedString(const std::string&, int, uint8_t*, size_t) override { return true; }

 private:
  VirtualHidBus& m_bus;
};

TEST(TracingHidBackendTest, WritesOneLinePerEventAndReadsBackAsFrames) {
  VirtualHidBus bus;
  const std::string path = MakeVirtualHidPath(0x1A2B, 0x3CFF, -1, 1);
  ASSERT_TRUE(bus.Plug(path, 0x1A2B, 0x3CFF, std::make_shared<EchoDevice>(bus)));
  std::ostringstream out;
  TracingHidBackend tracing(bus, out);
  tracing.Comment("two\nlines");
  RecordingWindow window;
  {
    CHidPort port(tracing);
    ASSERT_EQ(port.FindDevice(0x1A2B, 0x3CFF, &window, -1), 1);
    port.RequestBootloaderMode();
    // A frame longer than one report, with bytes that need stuffing.
    uint8_t payload[frame::kPayloadBufferSize] = {PROGRAM_FLASH};
    for (int i = 1; i < 80; ++i)
      payload[i] = static_cast<uint8_t>(i % 20);
    uint8_t frameBytes[frame::kTxBufferSize];
    const size_t n = EncodeFrame(payload, 80, sizeof payload, frameBytes, sizeof frameBytes);
    port.WriteReports(frameBytes, static_cast<int>(n));
    uint8_t body[64];
    while (port.ReadReport(body) == 64) {
    }
  }
  const std::string text = out.str();
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> kinds;
  while (std::getline(lines, line)) {
    if (line[0] == '#') {
      EXPECT_EQ(line, "# two lines");
      continue;
    }
    std::istringstream fields(line);
    std::string ms, kind, argument;
    fields >> ms >> kind >> argument;
    kinds.push_back(kind);
    if (kind == "OUT" || kind == "IN") {
      EXPECT_EQ(argument.size(), 130u);
      EXPECT_EQ(argument.substr(0, 2), "00");
    }
  }
  const std::vector<std::string> expected = {"OPEN", "STRING", "OUT", "OUT", "IN", "IN", "CLOSE"};
  EXPECT_EQ(kinds, expected);

  std::istringstream in(text);
  std::vector<TraceEvent> events;
  size_t bad = 0;
  ASSERT_TRUE(ParseTrace(in, &events, &bad));
  EXPECT_EQ(events[0].path, path);
  EXPECT_EQ(events[1].index, 200);
  for (auto kind : {TraceEventKind::kOut, TraceEventKind::kIn}) {
    const auto frames = ExtractFrames(events, kind);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), 80u);
    EXPECT_EQ(frames[0][0], PROGRAM_FLASH);
    EXPECT_EQ(frames[0][5], 5);
  }
}

TEST(TraceDecoderTest, ReportsTheFirstMalformedLine) {
  const std::string reports(130, '0');
  struct Case {
    std::string text;
    size_t badLine;
  } cases[] = {
      {"# c\n1 OPEN p\n2 OUT " + reports + "\n", 0},
      {"1 OPEN p\nx CLOSE\n", 2},
      {"1 OUT " + reports.substr(2) + "\n", 1},
      {"1 IN " + std::string(129, '0') + "G\n", 1},
      {"\n1 STRING two\n", 2},
      {"1 JUMP\n", 1},
      {"1 CLOSE extra\n", 1},
      // Times at and just past the 64-bit limit: the first is read, the second is malformed.
      {"18446744073709551615 CLOSE\n", 0},
      {"1 CLOSE\n18446744073709551616 CLOSE\n", 2},
      {"1 OPEN p\n" + std::string(40, '8') + " c\n", 2},
      {"1 STRING 999999999\n", 0},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    std::vector<TraceEvent> events;
    size_t bad = 0;
    EXPECT_EQ(ParseTrace(in, &events, &bad), c.badLine == 0) << c.text;
    EXPECT_EQ(bad, c.badLine) << c.text;
  }
}

TEST(TracingHidBackendTest, LinesFromTwoThreadsStayWhole) {
  VirtualHidBus bus;
  const std::string path = MakeVirtualHidPath(1, 2, -1, 1);
  ASSERT_TRUE(bus.Plug(path, 1, 2, std::make_shared<EchoDevice>(bus)));
  std::ostringstream out;
  TracingHidBackend tracing(bus, out);
  auto device = tracing.Open(path);
  ASSERT_NE(device, nullptr);
  auto writer = [&] {
    uint8_t report[kHidReportSize] = {};
    for (int i = 0; i < 200; ++i) {
      device->WriteReport(report);
    }
  };
  std::thread t1(writer), t2(writer);
  uint8_t report[kHidReportSize];
  int read = 0;
  while (read < 400 && device->ReadReport(report, 2000)) {
    ++read;
  }
  t1.join();
  t2.join();
  device.reset();
  std::istringstream in(out.str());
  std::vector<TraceEvent> events;
  size_t bad = 0;
  ASSERT_TRUE(ParseTrace(in, &events, &bad)) << "line " << bad;
  EXPECT_EQ(events.size(), 1u + 400u + static_cast<size_t>(read) + 1u);
}
}  // namespace
