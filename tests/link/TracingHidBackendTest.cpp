/*
 * Checks the text trace that TracingHidBackend writes while passing calls on to another backend,
 * and the decoder that reads it back. The tests drive a VirtualHidBus through the tracer, some by
 * way of CHidPort and some on an opened device directly, then hand the text to ParseTrace and
 * compare the events or reassembled frames with what was sent. EchoDevice answers each output
 * report with the same bytes, so one write yields both an OUT and an IN line. A device has to be
 * released before the text is read, as that is what adds its CLOSE line.
 */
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
  // Calls back into the bus from the bus's own callback, so the echo is queued as an input report
  // for the same path.
  void OnOutputReport(const std::string& path, const uint8_t* report) override {
    m_bus.DeliverInputReport(path, report);
  }
  bool OnGetIndexedString(const std::string&, int, uint8_t*, size_t) override { return true; }

 private:
  // Not owned: the bus has to outlive the device.
  VirtualHidBus& m_bus;
};

// A frame longer than one report, with bytes that need stuffing; `mark` is its second byte.
std::vector<uint8_t> LongFrame(uint8_t mark) {
  uint8_t payload[frame::kPayloadBufferSize] = {PROGRAM_FLASH, mark};
  // The first two bytes are the command and the mark; the others repeat 0 to 19, so byte 5 is 5
  // and the last, byte 79, is 19.
  for (int i = 2; i < 80; ++i)
    payload[i] = static_cast<uint8_t>(i % 20);
  uint8_t frameBytes[frame::kTxBufferSize];
  const size_t n = EncodeFrame(payload, 80, sizeof payload, frameBytes, sizeof frameBytes);
  return std::vector<uint8_t>(frameBytes, frameBytes + n);
}

TEST(TracingHidBackendTest, EveryLineNamesItsDeviceAndEachDevicesFramesReadBack) {
  VirtualHidBus bus;
  const std::string first = MakeVirtualHidPath(0x1A2B, 0x3CFF, -1, 1);
  const std::string second = MakeVirtualHidPath(0x1A2B, 0x3CFF, -1, 2);
  ASSERT_TRUE(bus.Plug(first, 0x1A2B, 0x3CFF, std::make_shared<EchoDevice>(bus), "sim-1"));
  ASSERT_TRUE(bus.Plug(second, 0x1A2B, 0x3CFF, std::make_shared<EchoDevice>(bus), "sim-2"));
  std::ostringstream out;
  TracingHidBackend tracing(bus, out);
  // A comment has to stay on one line or its second half would be read as an event; the check
  // below expects a space in place of the line break.
  tracing.Comment("two\nlines");
  RecordingWindow window;
  {
    // Two tablets at once, their reports interleaved, as with --all: each frame is cut in
    // two reports, and the other device's reports lie between the two halves.
    CHidPort one(tracing);
    // Destroyed before the port above it, which is why CLOSE d2 comes before CLOSE d1 in the
    // expected order.
    CHidPort two(tracing);
    // Both devices show the same identity, so without a location each port would keep the first
    // one listed.
    one.SetLocation("sim-1");
    two.SetLocation("sim-2");
    ASSERT_EQ(one.FindDevice(0x1A2B, 0x3CFF, &window, -1), 1);
    ASSERT_EQ(two.FindDevice(0x1A2B, 0x3CFF, &window, -1), 1);
    one.RequestBootloaderMode();
    const std::vector<uint8_t> a = LongFrame(0xA1);
    const std::vector<uint8_t> b = LongFrame(0xB2);
    one.WriteReports(a.data(), 64);
    two.WriteReports(b.data(), 64);
    one.WriteReports(a.data() + 64, static_cast<int>(a.size() - 64));
    two.WriteReports(b.data() + 64, static_cast<int>(b.size() - 64));
    uint8_t body[64];
    // The echoes are read only after all four writes, until a read times out with 0. That puts
    // both IN lines of d1 before those of d2, although the OUT lines alternate.
    while (one.ReadReport(body) == 64) {
    }
    while (two.ReadReport(body) == 64) {
    }
  }
  const std::string text = out.str();
  std::istringstream lines(text);
  std::string line;
  std::vector<std::string> kinds;
  while (std::getline(lines, line)) {
    if (line[0] == '#') {
      if (line.rfind("# LIST ", 0) != 0) {  // the searches' listings
        EXPECT_EQ(line, "# two lines");
      }
      continue;
    }
    std::istringstream fields(line);
    std::string ms, kind, device, argument;
    fields >> ms >> kind >> device >> argument;
    kinds.push_back(kind + " " + device);
    if (kind == "OUT" || kind == "IN") {
      // A report is 65 bytes, written as two hex digits each: 130 characters, of which the first
      // two are the report ID.
      EXPECT_EQ(argument.size(), 130u);
      EXPECT_EQ(argument.substr(0, 2), "00");
    }
  }
  const std::vector<std::string> expected = {"OPEN d1", "OPEN d2",  "STRING d1", "OUT d1", "OUT d2",
                                             "OUT d1",  "OUT d2",   "IN d1",     "IN d1",  "IN d2",
                                             "IN d2",   "CLOSE d2", "CLOSE d1"};
  EXPECT_EQ(kinds, expected);

  std::istringstream in(text);
  std::vector<TraceEvent> events;
  size_t bad = 0;
  ASSERT_TRUE(ParseTrace(in, &events, &bad));
  EXPECT_EQ(events[0].path, first);
  EXPECT_EQ(events[1].path, second);
  EXPECT_EQ(events[2].index, 200);
  for (auto kind : {TraceEventKind::kOut, TraceEventKind::kIn}) {
    // Every device's frame reassembled from its own reports, also when all are read at once.
    const auto all = ExtractFrames(events, kind);
    // One frame for each device, although their halves alternate in the trace: reports have to be
    // joined by device, not by position.
    ASSERT_EQ(all.size(), 2u);
    for (uint64_t device : {1u, 2u}) {
      const auto frames = ExtractFrames(events, kind, device);
      ASSERT_EQ(frames.size(), 1u);
      // The frame comes back as the 80 payload bytes, with the stuffing and framing removed.
      ASSERT_EQ(frames[0].size(), 80u);
      EXPECT_EQ(frames[0][0], PROGRAM_FLASH);
      EXPECT_EQ(frames[0][1], device == 1 ? 0xA1 : 0xB2);
      EXPECT_EQ(frames[0][5], 5);
    }
  }
}

TEST(TracingHidBackendTest, AWriteTheDeviceRefusesIsTracedWithItsReason) {
  VirtualHidBus bus;
  const std::string path = MakeVirtualHidPath(0x1A2B, 0x3C01, 0, 1);
  VirtualHidTraits keyboard;
  keyboard.reports = {8, 0, false};  // no output report: every write is refused
  ASSERT_TRUE(bus.Plug(path, 0x1A2B, 0x3C01, std::make_shared<EchoDevice>(bus), "", keyboard));
  std::ostringstream out;
  TracingHidBackend tracing(bus, out);
  auto device = tracing.Open(path);
  ASSERT_NE(device, nullptr);
  const uint8_t report[kHidReportSize] = {};
  EXPECT_FALSE(device->WriteReport(report));
  // Releasing the device writes the CLOSE line, the last of the four events after OPEN, OUT and
  // REFUSED.
  device.reset();
  std::istringstream in(out.str());
  std::vector<TraceEvent> events;
  size_t bad = 0;
  ASSERT_TRUE(ParseTrace(in, &events, &bad)) << out.str();
  ASSERT_EQ(events.size(), 4u) << out.str();
  EXPECT_EQ(events[1].kind, TraceEventKind::kOut);
  EXPECT_EQ(events[2].kind, TraceEventKind::kRefused);
  EXPECT_EQ(events[2].device, 1u);
  EXPECT_NE(events[2].reason.find("refused"), std::string::npos) << events[2].reason;
}

// A stream that takes `room` characters and then fails, as a full disk does.
class FullAfter : public std::streambuf {
 public:
  explicit FullAfter(size_t room) : m_room(room) {}

 protected:
  // No buffer is ever set up, so each character arrives here one at a time. Returning eof makes
  // the stream go bad, which is how the tracer can notice the failure.
  int_type overflow(int_type c) override {
    if (m_room == 0)
      return traits_type::eof();
    --m_room;
    return c;
  }

 private:
  size_t m_room;
};

TEST(TracingHidBackendTest, AWriteThatFailsEndsTheTraceAndTheDevicesWorkOn) {
  VirtualHidBus bus;
  const std::string path = MakeVirtualHidPath(0x1A2B, 0x3CFF, -1, 1);
  ASSERT_TRUE(bus.Plug(path, 0x1A2B, 0x3CFF, std::make_shared<EchoDevice>(bus), "sim-1"));
  // The comment takes 8 of the 12 characters, so the next line breaks off after 4.
  FullAfter full(12);  // "# first\n" fits, the next line does not
  std::ostream out(&full);
  TracingHidBackend tracing(bus, out);
  tracing.Comment("first");
  EXPECT_EQ(tracing.WriteFailure(), "");
  RecordingWindow window;
  CHidPort port(tracing);
  ASSERT_EQ(port.FindDevice(0x1A2B, 0x3CFF, &window, -1), 1);
  const std::vector<uint8_t> frame = LongFrame(0xA1);
  port.WriteReports(frame.data(), 64);
  // The device answered (it echoes), though its lines are no longer traced.
  uint8_t body[64] = {};
  EXPECT_EQ(port.ReadReport(body, 5000), 64);
  EXPECT_EQ(tracing.WriteFailure().rfind("the trace could not be written after line 1", 0), 0u)
      << tracing.WriteFailure();
}

TEST(TraceDecoderTest, ReportsTheFirstMalformedLine) {
  const std::string reports(130, '0');
  struct Case {
    std::string text;
    size_t badLine;
  } cases[] = {
      {"# c\n1 OPEN d1 p\n2 OUT d1 " + reports + "\n3 REFUSED d1 Broken pipe\n", 0},
      {"1 OPEN d1 p\nx CLOSE d1\n", 2},
      {"1 OUT d1 " + reports.substr(2) + "\n", 1},
      {"1 IN d1 " + std::string(129, '0') + "G\n", 1},
      {"\n1 STRING d1 two\n", 2},
      {"1 JUMP d1\n", 1},
      {"1 CLOSE d1 extra\n", 1},
      {"1 REFUSED d2\n", 0},  // the system gave no reason
      // The device: d and a number from 1; a line without one is malformed.
      {"1 CLOSE\n", 1},
      {"1 OPEN p\n", 1},
      {"1 CLOSE d0\n", 1},
      {"1 CLOSE dx\n", 1},
      {"1 OUT " + reports + "\n", 1},
      {"1 CLOSE d18446744073709551616\n", 1},
      // Times at and just past the 64-bit limit: the first is read, the second is malformed.
      {"18446744073709551615 CLOSE d1\n", 0},
      {"1 CLOSE d1\n18446744073709551616 CLOSE d1\n", 2},
      {"1 OPEN d1 p\n" + std::string(40, '8') + " c\n", 2},
      {"1 STRING d1 999999999\n", 0},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    std::vector<TraceEvent> events;
    size_t bad = 0;
    EXPECT_EQ(ParseTrace(in, &events, &bad), c.badLine == 0) << c.text;
    // The number has to stay 0 when the text is accepted, as well as name the right line when it
    // is not.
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
  // Both threads write through the same device object, 200 reports each, and every one is echoed.
  auto writer = [&] {
    uint8_t report[kHidReportSize] = {};
    for (int i = 0; i < 200; ++i) {
      device->WriteReport(report);
    }
  };
  std::thread t1(writer), t2(writer);
  uint8_t report[kHidReportSize];
  int read = 0;
  // Reads while the writers are still running, so IN lines compete with OUT lines for the stream.
  // The loop ends at 400 reports or when one fails to come within the limit.
  while (read < 400 && device->ReadReport(report, 2000)) {
    ++read;
  }
  // Both writers use the device, so they have to finish before it is released.
  t1.join();
  t2.join();
  device.reset();
  std::istringstream in(out.str());
  std::vector<TraceEvent> events;
  size_t bad = 0;
  ASSERT_TRUE(ParseTrace(in, &events, &bad)) << "line " << bad;
  // One OPEN, 400 OUT, one IN for each report read and one CLOSE: 802 when all the echoes were
  // read. A torn or mixed line would fail to parse or change the sum.
  EXPECT_EQ(events.size(), 1u + 400u + static_cast<size_t>(read) + 1u);
}
}  // namespace
