// The link end to end: CBootLink and CHidPort on the in-process bus, talking to the simulated
// tablet with zero delays. The retransmission clock is the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "hex/HexText.h"
#include "link/BootLink.h"
#include "link/hid/TraceDecoder.h"
#include "link/hid/TracingHidBackend.h"
#include "link/hid/virtual/VirtualHidBus.h"
#include "sim/VirtualTablet.h"
#include "tests/link/LinkTestSupport.h"

namespace {
using namespace std::chrono_literals;

template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class BootLinkTest : public ::testing::Test {
 protected:
  void Start(const SimFaults& faults = SimFaults(), bool startThread = true) {
    SimTabletConfig config;
    config.startMode = SimMode::kBootloader;
    tablet = std::make_unique<VirtualTablet>(bus, config, SimTiming::Zero(), faults);
    link.SetTickSource([this] {
      ++tickReads;
      return tick.load();
    });
    ASSERT_EQ(link.m_hidPort.FindDevice(config.bootVendorId, config.bootProductId, &window, -1), 1);
    link.m_notifyWnd = &window;
    if (startThread) {
      link.StartLink();
    }
  }

  void TearDown() override {
    link.StopLink();
    link.ClosePort();
  }

  SimTabletCounters TabletCounters() {
    SimTabletCounters c;
    tablet->With([&](SimTablet& t) { c = t.Counters(); });
    return c;
  }
  SimBootloaderCounters LoaderCounters() {
    SimBootloaderCounters c;
    tablet->With([&](SimTablet& t) { c = t.Bootloader().Counters(); });
    return c;
  }
  // Output reports that reached the tablet's side of the bus, lost ones included.
  uint32_t ReportsSent() {
    const SimTabletCounters c = TabletCounters();
    return c.reportsOut + c.droppedOut;
  }
  void LoadImage(const HexLineList& image) { ASSERT_TRUE(link.LoadImage(image)); }
  std::vector<std::vector<uint8_t>> Frames(TraceEventKind direction) {
    std::istringstream in(trace.str());
    std::vector<TraceEvent> events;
    size_t bad = 0;
    EXPECT_TRUE(ParseTrace(in, &events, &bad)) << "line " << bad;
    return ExtractFrames(events, direction);
  }
  // Moves the retransmission clock past a deadline of `timeoutMs`.
  void Advance(uint32_t timeoutMs) { tick += timeoutMs + 1; }
  // Waits until the link thread has read the clock on five more passes (every pass that waits
  // for a retransmission reads it twice, before its wait and when it checks the deadline): by
  // then it has judged the deadline at the clock set before this call, and finished any
  // transmission that judgement started.
  bool LinkHasSeenTheClock() {
    const uint32_t seen = tickReads.load();
    return WaitUntil([&] { return tickReads.load() >= seen + 5; });
  }
  // Sends READ_BOOT_INFO and waits for its reply: whatever the link or the tablet had still to
  // send has arrived before it, on the same ordered path.
  bool Fence() {
    const size_t before = window.Messages().size();
    return link.SendCommand(READ_BOOT_INFO, 30, 200) && window.WaitForMessages(before + 1) &&
           window.Messages().back().wParam == READ_BOOT_INFO;
  }

  VirtualHidBus bus;
  std::ostringstream trace;
  TracingHidBackend tracing{bus, trace};
  std::unique_ptr<VirtualTablet> tablet;
  RecordingWindow window;
  std::atomic<uint32_t> tick{1000};
  std::atomic<uint32_t> tickReads{0};
  CBootLink link{tracing};
};

TEST_F(BootLinkTest, ReadBootInfoIsAnsweredWithItsTwoDataBytes) {
  Start();
  ASSERT_TRUE(link.SendCommand(READ_BOOT_INFO, 30, 200));
  ASSERT_TRUE(window.WaitForMessages(1));
  const PostedMessage m = window.Messages()[0];
  EXPECT_EQ(m.message, WM_BOOT_RESPONSE);
  EXPECT_EQ(m.wParam, READ_BOOT_INFO);
  ASSERT_GE(m.data.size(), 2u);
  EXPECT_EQ(m.data[0], 0x01);
  EXPECT_EQ(m.data[1], 0x02);
  int32_t done = -1, total = -1;
  link.GetProgress(&done, &total);
  EXPECT_EQ(done, 30);
  EXPECT_EQ(total, 30);
  EXPECT_FALSE(link.IsCommandPending());
}

TEST_F(BootLinkTest, EraseIsAnsweredAndErasesTheFlash) {
  Start();
  LoadImage(MakeImage(5));
  ASSERT_TRUE(link.SendCommand(PROGRAM_FLASH, 3, 5000));
  ASSERT_TRUE(window.WaitForMessages(1));
  tablet->With([](SimTablet& t) { EXPECT_NE(t.Bootloader().ReadFlash(0x9D000000u), 0xFF); });
  ASSERT_TRUE(link.SendCommand(ERASE_FLASH, 3, 5000));
  ASSERT_TRUE(window.WaitForMessages(2));
  const PostedMessage m = window.Messages()[1];
  EXPECT_EQ(m.message, WM_BOOT_RESPONSE);
  EXPECT_EQ(m.wParam, ERASE_FLASH);
  EXPECT_EQ(m.data, std::vector<uint8_t>(CBootLink::kMinReplyDataSize, 0));  // no data of its own
  EXPECT_EQ(LoaderCounters().erases, 1u);
  tablet->With([](SimTablet& t) { EXPECT_EQ(t.Bootloader().ReadFlash(0x9D000000u), 0xFF); });
}

TEST_F(BootLinkTest, TwentyThreeRecordsGoOutAsElevenElevenAndOneWithOneReport) {
  Start();
  const HexLineList image = MakeImage(23);
  LoadImage(image);
  ASSERT_TRUE(link.SendCommand(PROGRAM_FLASH, 3, 5000));
  ASSERT_TRUE(window.WaitForMessages(1));
  ASSERT_TRUE(WaitUntil([&] { return !link.IsCommandPending(); }));
  int32_t done = -1, total = -1;
  link.GetProgress(&done, &total);
  EXPECT_EQ(done, 23);
  EXPECT_EQ(total, 23);
  // Nothing else follows the one reply: the next message is the fence's.
  ASSERT_TRUE(Fence());
  const std::vector<PostedMessage> messages = window.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].message, WM_BOOT_RESPONSE);
  EXPECT_EQ(messages[0].wParam, PROGRAM_FLASH);

  link.StopLink();
  auto frames = Frames(TraceEventKind::kOut);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames.back()[0], READ_BOOT_INFO);
  frames.pop_back();
  const size_t expectedRecords[3] = {11, 11, 1};
  for (size_t f = 0; f < 3; ++f) {
    EXPECT_EQ(frames[f][0], PROGRAM_FLASH);
    size_t records = 0;
    for (size_t pos = 1; pos < frames[f].size(); pos += frames[f][pos] + 5u) {
      ++records;
    }
    EXPECT_EQ(records, expectedRecords[f]) << "frame " << f;
  }
  EXPECT_EQ(LoaderCounters().recordsProgrammed, 23u);
}

// A line that gives no record ends programming where it lies, as it ends the checksum walk:
// first in a batch, inside one, or consumed (a lone colon) rather than left under the cursor.
struct EndLine {
  size_t at;  // index of the line in a 30-line image
  const char* line;
};
void PrintTo(const EndLine& value, std::ostream* out) {
  std::string shown;
  for (const char* c = value.line; *c != '\0'; ++c)
    shown += *c == '\n' ? std::string("\\n") : std::string(1, *c);
  *out << "line " << value.at << " '" << shown << "'";
}

class ProgramEndTest : public BootLinkTest, public ::testing::WithParamInterface<EndLine> {};

TEST_P(ProgramEndTest, ProgrammingEndsExactlyWhereTheChecksumWalkEnds) {
  Start();
  HexLineList image = MakeImage(30);
  image[GetParam().at] = GetParam().line;
  LoadImage(image);
  ASSERT_TRUE(link.SendCommand(ERASE_FLASH, 3, 5000));
  ASSERT_TRUE(window.WaitForMessages(1));
  ASSERT_TRUE(link.SendCommand(PROGRAM_FLASH, 3, 5000));
  ASSERT_TRUE(window.WaitForMessages(2));
  EXPECT_EQ(window.Messages()[1].wParam, PROGRAM_FLASH);
  EXPECT_EQ(LoaderCounters().recordsProgrammed, GetParam().at);

  uint32_t start = 0, length = 0;
  uint16_t crc = 0;
  ASSERT_TRUE(link.VerifyImage(&start, &length, &crc));
  tablet->With([&](SimTablet& t) {
    EXPECT_EQ(t.Bootloader().FlashCrc(start, length), crc);
    const std::vector<uint8_t>& flash = t.Bootloader().Flash();
    const auto end = flash.begin() + (start + length - 0x9D000000u);
    EXPECT_TRUE(std::all_of(end, flash.end(), [](uint8_t b) { return b == 0xFF; }))
        << "programmed past the checked range";
  });
}

INSTANTIATE_TEST_SUITE_P(Lines, ProgramEndTest,
                         ::testing::Values(EndLine{5, ":\n"}, EndLine{11, ":\n"},
                                           EndLine{12, ":\n"}, EndLine{5, ":"}, EndLine{16, ":0"},
                                           EndLine{7, "x\n"}));

TEST_F(BootLinkTest, LongRecordsThatAllNeedStuffingGoOutInShorterBatchesWithoutLoss) {
  Start();
  HexLineList image = {HexLine(0, 4, {0x1D, 0x00})};
  for (int i = 0; i < 20; ++i) {
    image.push_back(HexLine(static_cast<uint16_t>(i * 100), 0, std::vector<uint8_t>(100, 0x10)));
  }
  image.push_back(":00000001FF\n");
  LoadImage(image);
  ASSERT_TRUE(link.SendCommand(PROGRAM_FLASH, 3, 5000));
  ASSERT_TRUE(window.WaitForMessages(1));
  EXPECT_EQ(window.Messages()[0].wParam, PROGRAM_FLASH);
  EXPECT_EQ(LoaderCounters().recordsProgrammed, image.size());
  uint32_t start = 0, length = 0;
  uint16_t crc = 0;
  ASSERT_TRUE(link.VerifyImage(&start, &length, &crc));
  tablet->With([&](SimTablet& t) { EXPECT_EQ(t.Bootloader().FlashCrc(start, length), crc); });
  link.StopLink();
  for (const auto& f : Frames(TraceEventKind::kOut)) {
    EXPECT_LE(f.size(), 497u);  // its stuffed frame fits the transmit buffer
  }
}

// READ_CRC after a whole image is programmed: the tablet's answer equals VerifyFlash's CRC of
// the image, and differs from it when the tablet is told to answer a wrong one.
class BootLinkCrcTest : public BootLinkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BootLinkCrcTest, ReadCrcAnswersTheCrcOfVerifyFlashUnlessTold) {
  const bool wrongCrc = GetParam();
  SimFaults faults;
  faults.wrongCrc = wrongCrc;
  Start(faults);
  LoadImage(MakeImage(40, 16, 99));
  ASSERT_TRUE(link.SendCommand(ERASE_FLASH, 3, 5000));
  ASSERT_TRUE(window.WaitForMessages(1));
  ASSERT_TRUE(link.SendCommand(PROGRAM_FLASH, 3, 5000));
  ASSERT_TRUE(window.WaitForMessages(2));
  ASSERT_EQ(window.Messages()[1].wParam, PROGRAM_FLASH);
  ASSERT_TRUE(link.SendCommand(READ_CRC, 3, 5000));
  ASSERT_TRUE(window.WaitForMessages(3));
  const PostedMessage m = window.Messages()[2];
  ASSERT_EQ(m.message, WM_BOOT_RESPONSE);
  ASSERT_EQ(m.wParam, READ_CRC);
  uint32_t start = 0, length = 0;
  uint16_t crc = 0;
  ASSERT_TRUE(link.VerifyImage(&start, &length, &crc));
  EXPECT_EQ(start, 0x9D000000u);
  // The tablet's flash holds the image: its own CRC over the range is the host's.
  tablet->With([&](SimTablet& t) { EXPECT_EQ(t.Bootloader().FlashCrc(start, length), crc); });
  const uint16_t answered = static_cast<uint16_t>(m.data[0] | m.data[1] << 8);
  if (wrongCrc) {
    EXPECT_NE(answered, crc);
  } else {
    EXPECT_EQ(answered, crc);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, BootLinkCrcTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WrongCrc" : "RightCrc");
                         });

TEST_F(BootLinkTest, RunApplicationGoesOutOnceAndIsNeverReported) {
  Start();
  LoadImage(MakeImage(5));
  ASSERT_TRUE(link.SendCommand(ERASE_FLASH, 3, 5000));
  ASSERT_TRUE(window.WaitForMessages(1));
  ASSERT_TRUE(link.SendCommand(PROGRAM_FLASH, 3, 5000));
  ASSERT_TRUE(window.WaitForMessages(2));
  ASSERT_TRUE(link.SendCommand(RUN_APPLICATION, 7, 3000));  // retries and timeout ignored
  ASSERT_TRUE(tablet->WaitForMode(SimMode::kNormal, 20s));
  // Given up after its one transmission; the link's next pass, which StopLink waits for, would
  // report it if it were reported.
  ASSERT_TRUE(WaitUntil([&] { return !link.IsCommandPending(); }));
  link.StopLink();
  EXPECT_EQ(window.Messages().size(), 2u);
  EXPECT_EQ(LoaderCounters().framesByCommand[RUN_APPLICATION], 1u);
  int32_t done = -1, total = -1;
  link.GetProgress(&done, &total);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(total, 1);
  EXPECT_EQ(TabletCounters().applicationStarts, 1u);
}

// Whether an output report starts a frame of `command` (its code needs no stuffing).
bool StartsFrameOf(const uint8_t* report, uint8_t command) {
  return report[1] == frame::kSoh && report[2] == command;
}

// GetProgress counts RUN_APPLICATION's one transmission as the write starts; AwaitFrameWrite
// ends with the write: pending while the tablet does not take the report, written once it does.
TEST_F(BootLinkTest, AwaitFrameWriteEndsWithTheWriteNotWithItsCount) {
  Start();
  const std::string path = tablet->PathOf(SimMode::kBootloader, -1);
  bus.HoldWrites(path,
                 [](const uint8_t* report) { return StartsFrameOf(report, RUN_APPLICATION); });
  ASSERT_TRUE(link.SendCommand(RUN_APPLICATION, 1, 10));
  ASSERT_TRUE(WaitUntil([&] { return bus.PendingWrites(path) == 1; }));
  int32_t done = -1, total = -1;
  link.GetProgress(&done, &total);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(total, 1);
  EXPECT_EQ(link.AwaitFrameWrite(0ms), CBootLink::FrameWrite::kPending);
  bus.HoldWrites(path, nullptr);
  EXPECT_EQ(link.AwaitFrameWrite(20s), CBootLink::FrameWrite::kWritten);
  EXPECT_EQ(LoaderCounters().framesByCommand[RUN_APPLICATION], 1u);
}

TEST_F(BootLinkTest, LostRequestsAreSentAgainAfterTheTimeout) {
  SimFaults faults;
  faults.dropFirstOut = 2;
  Start(faults);
  ASSERT_TRUE(link.SendCommand(READ_BOOT_INFO, 30, 200));
  for (uint32_t sent = 1; sent <= 2; ++sent) {
    ASSERT_TRUE(WaitUntil([&] { return ReportsSent() == sent; }));
    int32_t done = -1, total = -1;
    link.GetProgress(&done, &total);
    EXPECT_EQ(done, static_cast<int32_t>(sent));
    EXPECT_EQ(total, 30);
    Advance(200);
  }
  ASSERT_TRUE(window.WaitForMessages(1));
  EXPECT_EQ(window.Messages()[0].message, WM_BOOT_RESPONSE);
  EXPECT_EQ(ReportsSent(), 3u);
  EXPECT_EQ(LoaderCounters().framesByCommand[READ_BOOT_INFO], 1u);
}

TEST_F(BootLinkTest, RetransmissionWaitsForItsDeadline) {
  SimFaults faults;
  faults.dropOut = 1.0;
  Start(faults);
  ASSERT_TRUE(link.SendCommand(ERASE_FLASH, 3, 5000));
  ASSERT_TRUE(WaitUntil([&] { return ReportsSent() == 1; }));
  tick += 5000;  // at the deadline, not past it
  ASSERT_TRUE(LinkHasSeenTheClock());
  EXPECT_EQ(ReportsSent(), 1u);
  tick += 1;
  ASSERT_TRUE(WaitUntil([&] { return ReportsSent() == 2; }));
}

TEST_F(BootLinkTest, DeadlineBeyondTheTickWrapStillWaitsItsTime) {
  SimFaults faults;
  faults.dropOut = 1.0;
  tick = 0xFFFFFFFFu - 100;
  Start(faults);
  ASSERT_TRUE(link.SendCommand(ERASE_FLASH, 3, 5000));
  ASSERT_TRUE(WaitUntil([&] { return ReportsSent() == 1; }));
  ASSERT_TRUE(LinkHasSeenTheClock());  // the deadline lies beyond the wrap: not yet due
  EXPECT_EQ(ReportsSent(), 1u);
  tick += 1000;  // past the top of the tick, far from the deadline
  ASSERT_TRUE(LinkHasSeenTheClock());
  EXPECT_EQ(ReportsSent(), 1u);
  tick += 4001;
  ASSERT_TRUE(WaitUntil([&] { return ReportsSent() == 2; }));
}

TEST_F(BootLinkTest, SilentTabletIsGivenUpAfterTheLastTransmission) {
  SimFaults faults;
  faults.dropOut = 1.0;
  Start(faults);
  ASSERT_TRUE(link.SendCommand(READ_BOOT_INFO, 30, 200));
  for (uint32_t sent = 1; sent < 30; ++sent) {
    ASSERT_TRUE(WaitUntil([&] { return ReportsSent() == sent; }));
    if (sent == 5) {
      int32_t done = -1, total = -1;
      link.GetProgress(&done, &total);
      EXPECT_EQ(done, 5);
      EXPECT_EQ(total, 30);
    }
    Advance(200);
  }
  // The 30th transmission is not followed by a wait for its deadline.
  ASSERT_TRUE(window.WaitForMessages(1));
  const PostedMessage m = window.Messages()[0];
  EXPECT_EQ(m.message, WM_BOOT_NO_RESPONSE);
  EXPECT_EQ(m.wParam, READ_BOOT_INFO);
  EXPECT_EQ(ReportsSent(), 30u);
  int32_t done = -1, total = -1;
  link.GetProgress(&done, &total);
  EXPECT_EQ(done, 30);
  EXPECT_EQ(total, 30);
  link.StopLink();  // its last pass has posted whatever it would
  EXPECT_EQ(window.Messages().size(), 1u);
}

TEST_F(BootLinkTest, ProgressCountsRecordsHandedOut) {
  SimFaults faults;
  faults.dropOut = 1.0;
  Start(faults);
  LoadImage(MakeImage(30));
  ASSERT_TRUE(link.SendCommand(PROGRAM_FLASH, 3, 5000));
  ASSERT_TRUE(WaitUntil([&] { return ReportsSent() >= 1; }));
  int32_t done = -1, total = -1;
  link.GetProgress(&done, &total);
  EXPECT_EQ(done, 11);
  EXPECT_EQ(total, 30);
}

TEST_F(BootLinkTest, ReplacedCommandBeforeItsFirstTransmissionNeverGoesOut) {
  Start(SimFaults(), false);
  ASSERT_TRUE(link.SendCommand(READ_BOOT_INFO, 30, 200));
  ASSERT_TRUE(link.SendCommand(ERASE_FLASH, 3, 5000));
  link.StartLink();
  ASSERT_TRUE(window.WaitForMessages(1));
  EXPECT_EQ(window.Messages()[0].wParam, ERASE_FLASH);
  EXPECT_EQ(LoaderCounters().framesByCommand[READ_BOOT_INFO], 0u);
}

TEST_F(BootLinkTest, RejectedCommandsArmNothing) {
  Start();
  int32_t done = -7, total = -7;
  EXPECT_FALSE(link.SendCommand(6, 3, 100));
  link.GetProgress(&done, &total);
  EXPECT_EQ(done, -7);
  EXPECT_EQ(total, -7);
  EXPECT_FALSE(link.SendCommand(0, 3, 100));
  EXPECT_FALSE(link.SendCommand(PROGRAM_FLASH, 3, 100));  // empty list
  LoadImage({"not a record\n"});
  EXPECT_FALSE(link.SendCommand(PROGRAM_FLASH, 3, 100));
  EXPECT_FALSE(link.IsCommandPending());
  // Had a refused command gone out, its reply would come before the fence's.
  ASSERT_TRUE(Fence());
  EXPECT_EQ(ReportsSent(), 1u);
  EXPECT_EQ(window.Messages().size(), 1u);
}

TEST_F(BootLinkTest, StopLinkJoinsTheThreadAndTheLinkStartsAgain) {
  Start();
  link.StopLink();
  EXPECT_FALSE(link.HasThread());
  link.StopLink();  // without a thread: returns at once
  ASSERT_TRUE(link.SendCommand(READ_BOOT_INFO, 30, 200));
  EXPECT_EQ(ReportsSent(), 0u);  // no thread: nobody transmits while stopped
  link.StartLink();
  EXPECT_TRUE(link.HasThread());
  ASSERT_TRUE(window.WaitForMessages(1));
  EXPECT_EQ(window.Messages()[0].wParam, READ_BOOT_INFO);
}

TEST_F(BootLinkTest, NewThreadDoesNotWaitForTheDeadlineOfAnEarlierConnection) {
  SimFaults faults;
  faults.dropOut = 1.0;  // the erase is never answered
  Start(faults);
  ASSERT_TRUE(link.SendCommand(ERASE_FLASH, 3, 5000));
  ASSERT_TRUE(WaitUntil([&] { return ReportsSent() == 1; }));
  link.StopLink();
  link.StartLink();
  // The clock stands still, so only a fresh start sends the new command before 5000 ms.
  ASSERT_TRUE(link.SendCommand(READ_BOOT_INFO, 30, 200));
  ASSERT_TRUE(WaitUntil([&] { return ReportsSent() == 2; }));
}

TEST_F(BootLinkTest, PulledOutTabletIsRecognisedByItsPathAndGivenUp) {
  SimFaults faults;
  faults.unplugAtCommand = ERASE_FLASH;
  Start(faults);
  const std::string path = tablet->PathOf(SimMode::kBootloader, -1);
  ASSERT_TRUE(link.SendCommand(ERASE_FLASH, 3, 5000));
  ASSERT_TRUE(window.WaitForBroadcasts(1));
  const PostedBroadcast b = window.Broadcasts()[0];
  EXPECT_EQ(b.eventType, DBT_DEVICEREMOVECOMPLETE);
  std::string upper = b.path;
  for (char& c : upper)
    c = static_cast<char>(toupper(c));
  EXPECT_EQ(link.m_hidPort.IsOpenDevicePath(upper.c_str()), 1);
  // Without the device the link still counts its transmissions and gives up.
  ASSERT_TRUE(WaitUntil([&] {
    Advance(5000);
    return !window.Messages().empty();
  }));
  EXPECT_EQ(window.Messages()[0].message, WM_BOOT_NO_RESPONSE);
  EXPECT_EQ(window.Messages()[0].wParam, ERASE_FLASH);
}

// A device that answers every frame it receives with the same reply payload (none: silent).
class FixedReplyDevice : public IVirtualHidDevice {
 public:
  FixedReplyDevice(VirtualHidBus& bus, std::vector<uint8_t> reply) : m_bus(bus), m_reply(reply) {}
  void OnOutputReport(const std::string& path, const uint8_t report[kHidReportSize]) override {
    bool escape = false;
    for (size_t i = 1; i < kHidReportSize; ++i) {
      if (escape) {
        escape = false;
      } else if (report[i] == frame::kDle) {
        escape = true;
      } else if (report[i] == frame::kEot) {
        ++m_frames;
        if (m_reply.empty()) {
          return;  // silent
        }
        for (const SimReport& body : SimBootloader::EncodeReply(m_reply)) {
          uint8_t in[kHidReportSize] = {0};
          std::copy(body.begin(), body.end(), in + 1);
          m_bus.DeliverInputReport(path, in);
        }
        return;
      }
    }
  }
  bool OnGetIndexedString(const std::string&, int, uint8_t*, size_t) override { return false; }
  int Frames() const { return m_frames; }

 private:
  VirtualHidBus& m_bus;
  std::vector<uint8_t> m_reply;
  std::atomic<int> m_frames{0};
};

class FixedReplyTest : public ::testing::Test {
 protected:
  void Start(std::vector<uint8_t> reply) {
    const std::string path = MakeVirtualHidPath(0x1A2B, 0x3CFF, -1, 1);
    device = std::make_shared<FixedReplyDevice>(bus, reply);
    ASSERT_TRUE(bus.Plug(path, 0x1A2B, 0x3CFF, device));
    ASSERT_EQ(link.m_hidPort.FindDevice(0x1A2B, 0x3CFF, &window, -1), 1);
    link.m_notifyWnd = &window;
  }
  void TearDown() override { link.StopLink(); }

  VirtualHidBus bus;
  std::shared_ptr<FixedReplyDevice> device;
  std::ostringstream trace;
  TracingHidBackend tracing{bus, trace};
  RecordingWindow window;
  CBootLink link{tracing};
};

// A frame whose write the device refuses did not leave: AwaitFrameWrite says so. Without a
// link thread nothing is sent, and it says so at once.
TEST(AwaitFrameWriteTest, ARefusedWriteFailsAndNoThreadSendsNothing) {
  VirtualHidBus bus;
  const std::string path = MakeVirtualHidPath(0x1A2B, 0x3CFF, -1, 1);
  VirtualHidTraits noOutput;
  noOutput.reports.output = 0;
  auto device = std::make_shared<FixedReplyDevice>(bus, std::vector<uint8_t>());
  ASSERT_TRUE(bus.Plug(path, 0x1A2B, 0x3CFF, device, "", noOutput));
  RecordingWindow window;
  CBootLink link{bus};
  ASSERT_EQ(link.m_hidPort.FindDevice(0x1A2B, 0x3CFF, &window, -1), 1);
  EXPECT_EQ(link.AwaitFrameWrite(0ms), CBootLink::FrameWrite::kPending);  // nothing armed
  ASSERT_TRUE(link.SendCommand(RUN_APPLICATION, 1, 10));
  EXPECT_EQ(link.AwaitFrameWrite(20s), CBootLink::FrameWrite::kPending);  // no thread
  link.StartLink();
  EXPECT_EQ(link.AwaitFrameWrite(20s), CBootLink::FrameWrite::kFailed);
  link.StopLink();
  EXPECT_EQ(device->Frames(), 0);
}

// A frame whose command byte is not the command in flight, or whose data is too short for
// that command's reply, is no reply to it, whatever its CRC: the command goes out again until
// it is given up, nothing else is sent, and no reply is posted. (A code-02 frame while
// READ_BOOT_INFO is pending must not start the programming of a tablet never erased; a code-00
// frame must not leave READ_BOOT_INFO without an outcome; a READ_CRC reply without its two CRC
// bytes must not pass an image whose CRC is 0.)
TEST(WrongReplyCodeTest, AFrameForAnotherCommandOrTooShortForItsOwnIsNoReply) {
  struct Case {
    uint8_t command;
    std::vector<uint8_t> reply;
  } cases[] = {
      {READ_BOOT_INFO, {ERASE_FLASH}},
      {READ_BOOT_INFO, {0x00}},
      {READ_BOOT_INFO, {PROGRAM_FLASH}},
      {READ_BOOT_INFO, {RUN_APPLICATION, 1, 2}},
      {ERASE_FLASH, {READ_BOOT_INFO, 1, 2}},
      {ERASE_FLASH, {0x07, 0x55}},
      {PROGRAM_FLASH, {ERASE_FLASH}},
      {READ_CRC, {PROGRAM_FLASH}},
      {READ_CRC, {READ_BOOT_INFO, 0x34, 0x12}},
      {READ_CRC, {READ_CRC}},
      {READ_CRC, {READ_CRC, 0x00}},
      {READ_BOOT_INFO, {READ_BOOT_INFO}},
      {READ_BOOT_INFO, {READ_BOOT_INFO, 0x01}},
  };
  constexpr uint16_t kRetries = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "command " << int{c.command} << ", reply code " << int{c.reply[0]} << ", "
                 << c.reply.size() - 1 << " data bytes");
    VirtualHidBus bus;
    const std::string path = MakeVirtualHidPath(0x1A2B, 0x3CFF, -1, 1);
    auto device = std::make_shared<FixedReplyDevice>(bus, c.reply);
    ASSERT_TRUE(bus.Plug(path, 0x1A2B, 0x3CFF, device));
    RecordingWindow window;
    CBootLink link{bus};
    ASSERT_EQ(link.m_hidPort.FindDevice(0x1A2B, 0x3CFF, &window, -1), 1);
    link.m_notifyWnd = &window;
    ASSERT_TRUE(link.LoadImage(MakeImage(23)));
    ASSERT_TRUE(link.SendCommand(c.command, kRetries, 20));
    link.StartLink();
    ASSERT_TRUE(window.WaitForMessages(1));
    link.StopLink();
    EXPECT_EQ(device->Frames(), kRetries);  // the command alone, every transmission
    const auto messages = window.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, WM_BOOT_NO_RESPONSE);
    EXPECT_EQ(messages[0].wParam, c.command);
  }
}

// A device that answers every frame with its own command code, each reply sent `copies` times
// (a slow bootloader's late answers to retransmissions look the same).
class DuplicatingDevice : public IVirtualHidDevice {
 public:
  DuplicatingDevice(VirtualHidBus& bus, int copies) : m_bus(bus), m_copies(copies) {}
  void OnOutputReport(const std::string& path, const uint8_t report[kHidReportSize]) override {
    const uint8_t code =
        report[1] == frame::kSoh && report[2] == frame::kDle ? report[3] : report[2];
    m_codes.push_back(code);
    for (int copy = 0; copy < m_copies; ++copy) {
      for (const SimReport& body : SimBootloader::EncodeReply({code, 0x01, 0x02})) {
        uint8_t in[kHidReportSize] = {0};
        std::copy(body.begin(), body.end(), in + 1);
        m_bus.DeliverInputReport(path, in);
      }
    }
  }
  bool OnGetIndexedString(const std::string&, int, uint8_t*, size_t) override { return false; }
  std::vector<uint8_t> Codes() const { return m_codes; }  // after the link has stopped

 private:
  VirtualHidBus& m_bus;
  int m_copies;
  std::vector<uint8_t> m_codes;
};

// A second reply to a command already answered changes nothing: a late copy of the
// READ_BOOT_INFO reply that arrives once ERASE_FLASH is in flight neither ends the erase nor
// reaches the window (where it issued the erase again).
TEST(DuplicateReplyTest, ACommandAlreadyAnsweredIsNotAnsweredAgain) {
  VirtualHidBus bus;
  const std::string path = MakeVirtualHidPath(0x1A2B, 0x3CFF, -1, 1);
  auto device = std::make_shared<DuplicatingDevice>(bus, 3);
  ASSERT_TRUE(bus.Plug(path, 0x1A2B, 0x3CFF, device));
  RecordingWindow window;
  CBootLink link{bus};
  ASSERT_EQ(link.m_hidPort.FindDevice(0x1A2B, 0x3CFF, &window, -1), 1);
  link.m_notifyWnd = &window;
  link.StartLink();
  // The window's sequence: the next command on each reply; READ_BOOT_INFO again at the end, so
  // that its reply shows every copy before it has been taken up.
  const uint8_t sequence[] = {READ_BOOT_INFO, ERASE_FLASH, READ_CRC, READ_BOOT_INFO};
  for (size_t i = 0; i < sizeof sequence; ++i) {
    ASSERT_TRUE(link.SendCommand(sequence[i], 3, 5000));
    ASSERT_TRUE(window.WaitForMessages(i + 1));
  }
  link.StopLink();
  const auto messages = window.Messages();
  ASSERT_EQ(messages.size(), sizeof sequence);
  for (size_t i = 0; i < sizeof sequence; ++i) {
    EXPECT_EQ(messages[i].message, WM_BOOT_RESPONSE);
    EXPECT_EQ(messages[i].wParam, sequence[i]);
  }
  EXPECT_EQ(device->Codes(), std::vector<uint8_t>(sequence, sequence + sizeof sequence));
}

// A late PROGRAM_FLASH reply that comes after the window has armed PROGRAM_FLASH from the first
// record again (after a repeated erase, say) answers nothing of the new command, which has not
// gone out yet: the first batch, with the record that sets the address range, still goes out,
// and every record once.
TEST_F(FixedReplyTest, LateProgramReplyDoesNotReplaceAFreshlyArmedFirstBatch) {
  Start({PROGRAM_FLASH});
  const HexLineList image = MakeImage(23);
  ASSERT_TRUE(link.LoadImage(image));
  ASSERT_TRUE(link.SendCommand(PROGRAM_FLASH, 3, 5000));
  // The reply to an earlier batch is already waiting when the link thread starts.
  for (const SimReport& body : SimBootloader::EncodeReply({PROGRAM_FLASH})) {
    uint8_t in[kHidReportSize] = {0};
    std::copy(body.begin(), body.end(), in + 1);
    ASSERT_TRUE(bus.DeliverInputReport(MakeVirtualHidPath(0x1A2B, 0x3CFF, -1, 1), in));
  }
  link.StartLink();
  ASSERT_TRUE(window.WaitForMessages(1));
  EXPECT_EQ(window.Messages()[0].wParam, PROGRAM_FLASH);
  link.StopLink();
  std::istringstream in(trace.str());
  std::vector<TraceEvent> events;
  size_t bad = 0;
  ASSERT_TRUE(ParseTrace(in, &events, &bad));
  std::vector<uint8_t> sent;
  for (const auto& f : ExtractFrames(events, TraceEventKind::kOut)) {
    ASSERT_EQ(f[0], PROGRAM_FLASH);
    sent.insert(sent.end(), f.begin() + 1, f.end());
  }
  std::vector<uint8_t> expected;
  for (const std::string& line : image) {
    uint8_t record[512];
    const int32_t n = HexTextToBytes(line.c_str() + 1, record, sizeof record);
    ASSERT_GT(n, 0);
    expected.insert(expected.end(), record, record + n);
  }
  EXPECT_EQ(sent, expected);
}

// The same while the earlier batch is still awaiting its reply: the window arms PROGRAM_FLASH
// from the first record, and the reply to the batch in flight lets the new first batch go out
// instead of following up from the new cursor.
TEST_F(FixedReplyTest, ReplyToTheBatchInFlightLetsAFreshFirstBatchGoOut) {
  Start({});  // a tablet that answers only when the test says so
  const std::string path = MakeVirtualHidPath(0x1A2B, 0x3CFF, -1, 1);
  const auto reply = [&] {
    for (const SimReport& body : SimBootloader::EncodeReply({PROGRAM_FLASH})) {
      uint8_t in[kHidReportSize] = {0};
      std::copy(body.begin(), body.end(), in + 1);
      ASSERT_TRUE(bus.DeliverInputReport(path, in));
    }
  };
  const auto sentFrames = [&] { return static_cast<size_t>(device->Frames()); };
  const HexLineList image = MakeImage(23);
  ASSERT_TRUE(link.LoadImage(image));
  ASSERT_TRUE(link.SendCommand(PROGRAM_FLASH, 3, 5000));
  link.StartLink();
  ASSERT_TRUE(WaitUntil([&] { return sentFrames() == 1; }));
  ASSERT_TRUE(link.SendCommand(PROGRAM_FLASH, 3, 5000));  // from the first record again
  for (size_t replies = 1; window.Messages().empty(); ++replies) {
    ASSERT_LE(replies, 4u);
    reply();
    ASSERT_TRUE(WaitUntil([&] { return sentFrames() > replies || !window.Messages().empty(); }));
  }
  link.StopLink();
  std::istringstream in(trace.str());
  std::vector<TraceEvent> events;
  size_t bad = 0;
  ASSERT_TRUE(ParseTrace(in, &events, &bad));
  const auto frames = ExtractFrames(events, TraceEventKind::kOut);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[1], frames[0]);  // the first batch again, not the second
  EXPECT_NE(frames[2], frames[0]);
  EXPECT_EQ(window.Messages()[0].wParam, PROGRAM_FLASH);
}

}  // namespace
