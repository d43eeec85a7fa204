/*
 * Drives the simulated bootloader through framed requests and checks what comes back: reply
 * payloads, flash contents, counters, busy time and the kind of detach. HEX text lines become a
 * programming payload in ProgramPayload, Request cuts the framed payload into reports, and Send
 * feeds those to the loader and unpacks the answers with the host's receiver. A loader keeps its
 * flash, its address base and its faults from one Send to the next, so the order of requests
 * within a test matters. The closing table test looks at the first byte of each answer, and
 * separates frames sent at once from late ones.
 */
#include "sim/SimBootloader.h"

#include <gtest/gtest.h>

#include "base/Crc16.h"
#include "hex/HexManager.h"
#include "hex/HexText.h"
#include "link/Frame.h"
#include "tests/link/LinkTestSupport.h"

namespace {
// The host side in miniature: frames a payload and cuts it into 64-byte report bodies.
std::vector<SimReport> Request(const std::vector<uint8_t>& payload) {
  return SimBootloader::EncodeReply(payload);  // requests and replies share the frame
}

std::vector<uint8_t> RecordBytes(const std::string& line) {
  // An Intel HEX record is at most 260 bytes long: count, two address bytes, type, 255 data bytes
  // and checksum.
  uint8_t bytes[300];
  // Dropping the first character removes the colon. The result becomes the end of the copied
  // range, so callers must pass well-formed lines.
  const int32_t n = HexTextToBytes(line.substr(1).c_str(), bytes, sizeof bytes);
  return std::vector<uint8_t>(bytes, bytes + n);
}

// Packs all records into one frame, back to back behind a single command byte. Nothing separates
// them: the loader has to find each end from the record's own count byte. One data byte 0xF0 at
// offset 0 gives 01 00 00 00 F0 0F after the command.
std::vector<uint8_t> ProgramPayload(const std::vector<std::string>& lines) {
  std::vector<uint8_t> payload = {PROGRAM_FLASH};
  for (const std::string& line : lines) {
    const std::vector<uint8_t> r = RecordBytes(line);
    payload.insert(payload.end(), r.begin(), r.end());
  }
  return payload;
}

// Feeds the request and decodes the reply payloads with the host's own receiver.
struct Exchange {
  SimOutput out;
  std::vector<std::vector<uint8_t>> replies;
};

// Merges the output of every report of the request: busy times add up and reply reports are joined
// in order. Late reports are not carried over, so a test of those must call the loader directly.
Exchange Send(SimBootloader& loader, const std::vector<uint8_t>& payload) {
  Exchange e;
  for (const SimReport& body : Request(payload)) {
    SimOutput o = loader.OnOutputReport(body.data(), body.size());
    e.out.busyUs += o.busyUs;
    // Overwritten by each report, so the last one decides. That is the report in which the
    // request's frame ends and the command is carried out.
    e.out.detach = o.detach;
    e.out.reports.insert(e.out.reports.end(), o.reports.begin(), o.reports.end());
  }
  // One receiver serves all reply reports, so a reply that spans several of them is put together
  // before it is read.
  FrameReceiver rx;
  for (const SimReport& body : e.out.reports) {
    ParseReceivedBytes(rx, body.data(), static_cast<uint16_t>(body.size()));
    if (rx.m_replyComplete) {
      // The two bytes cut off at the end are the frame's CRC; what remains is the command code and
      // its data.
      e.replies.emplace_back(rx.m_rxBuffer, rx.m_rxBuffer + rx.m_rxIndex - 2);
      // Without this reset the next report would be taken for another finished reply.
      rx.m_replyComplete = false;
    }
  }
  return e;
}

TEST(SimBootloaderTest, AnswersBootInfoEraseAndChecksum) {
  SimBootloader loader;
  EXPECT_EQ(Send(loader, {READ_BOOT_INFO}).replies,
            (std::vector<std::vector<uint8_t>>{{1, 0x01, 0x02}}));
  loader.SetBootInfo(0x01, 0x80);
  EXPECT_EQ(Send(loader, {READ_BOOT_INFO}).replies[0], (std::vector<uint8_t>{1, 0x01, 0x80}));
  EXPECT_EQ(Send(loader, {ERASE_FLASH}).replies[0], (std::vector<uint8_t>{2}));
  // Erased flash: the CRC of four 0xFF bytes.
  const uint8_t ff[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const uint16_t crc = CalculateCrc(ff, 4);
  // Address and length go out low byte first: 00 00 00 9D is 0x9D000000 and 4, 0, 0, 0 is a length
  // of four.
  const Exchange e = Send(loader, {READ_CRC, 0x00, 0x00, 0x00, 0x9D, 4, 0, 0, 0, 0, 0});
  EXPECT_EQ(e.replies[0], (std::vector<uint8_t>{4, uint8_t(crc & 0xFF), uint8_t(crc >> 8)}));
  EXPECT_EQ(loader.Counters().framesByCommand[READ_CRC], 1u);
  // Fill bytes are 0xFF.
  EXPECT_EQ(e.out.reports.size(), 1u);
  EXPECT_EQ(e.out.reports[0][63], 0xFF);
}

TEST(SimBootloaderTest, ProgramsRecordsWhereTheHostWalkPlacesThem) {
  // The last data record holds 0x04 and 0x10, the ASCII codes EOT and DLE, so control-like values
  // must come through the framing unchanged.
  const std::vector<std::string> lines = {
      HexLine(0, 4, {0x1D, 0x00}), HexLine(0x0002, 0, {1, 2, 3}),       HexLine(0, 2, {0x10, 0x00}),
      HexLine(0x0004, 0, {0xA1}),                               // segment 0x1000 x16
      HexLine(0, 4, {0x1F, 0xC0}), HexLine(0x0000, 0, {9, 9}),  // boot flash: skipped
      HexLine(0, 4, {0x1D, 0x01}), HexLine(0x0010, 0, {4, 0x10, 0x04}), ":00000001FF\n"};
  SimBootloader loader;
  const Exchange e = Send(loader, ProgramPayload(lines));
  ASSERT_EQ(e.replies.size(), 1u);
  EXPECT_EQ(e.replies[0], (std::vector<uint8_t>{PROGRAM_FLASH}));
  // Type 4 data 1D 00 sets the base 0x1D000000, and the flash is read back at the same address
  // with the top bit set: offset 2 is found at 0x9D000002.
  EXPECT_EQ(loader.ReadFlash(0x9D000002u), 1);
  EXPECT_EQ(loader.ReadFlash(0x9D000004u), 3);
  EXPECT_EQ(loader.ReadFlash(0x9D000005u), 0xFF);
  EXPECT_EQ(loader.ReadFlash(0x80010004u), 0xFF);  // outside the program flash: not kept
  EXPECT_EQ(loader.ReadFlash(0x9D010010u), 4);
  EXPECT_EQ(loader.ReadFlash(0x9D010011u), 0x10);
  // Address records, skipped data and the end-of-file record count too: nine lines, nine records.
  EXPECT_EQ(loader.Counters().recordsProgrammed, lines.size());

  // The device's checksum over the host's range equals the host's.
  CHexManager hex;
  hex.m_hexLines.assign(lines.begin(), lines.end());
  uint32_t start = 0, length = 0;
  uint16_t crc = 0;
  // Start, length and CRC are worked out by the host from the same lines. Flash that no record
  // covers reads 0xFF, so both sides must treat gaps inside the range alike.
  hex.VerifyFlash(&start, &length, &crc);
  EXPECT_EQ(loader.FlashCrc(start, length), crc);
}

TEST(SimBootloaderTest, BadRecordChecksumRefusesTheWholeFrame) {
  SimBootloader loader;
  std::vector<uint8_t> payload =
      ProgramPayload({HexLine(0, 4, {0x1D, 0x00}), HexLine(0, 0, {0x11, 0x22})});
  // The last byte is the second record's checksum. It is changed before Send frames the payload,
  // so the frame's own CRC is still right and the refusal comes from the record check. No byte may
  // be programmed, although the first record is good.
  payload.back() ^= 1;
  const Exchange e = Send(loader, payload);
  EXPECT_TRUE(e.replies.empty());
  EXPECT_EQ(loader.ReadFlash(0x9D000000u), 0xFF);
  EXPECT_EQ(loader.Counters().badRecordFrames, 1u);
  // A record cut short is refused the same way.
  payload = ProgramPayload({HexLine(0, 0, {0x11, 0x22})});
  // Without its checksum the record has six bytes, while its count of 2 calls for seven.
  payload.pop_back();
  EXPECT_TRUE(Send(loader, payload).replies.empty());
}

TEST(SimBootloaderTest, ProgrammingOnlyClearsBits) {
  SimBootloader loader;
  Send(loader, ProgramPayload({HexLine(0, 4, {0x1D, 0x00}), HexLine(0, 0, {0xF0})}));
  // This frame has no address record: the base set by the previous frame still holds, so both
  // bytes land on the same cell and leave 0xF0 & 0x3C = 0x30.
  Send(loader, ProgramPayload({HexLine(0, 0, {0x3C})}));
  EXPECT_EQ(loader.ReadFlash(0x9D000000u), 0x30);
  Send(loader, {ERASE_FLASH});
  EXPECT_EQ(loader.ReadFlash(0x9D000000u), 0xFF);
}

TEST(SimBootloaderTest, FramesSplitAcrossReportsOrSharingOneAreReceived) {
  SimBootloader loader;
  std::vector<uint8_t> bytes;
  for (const auto& payload : {std::vector<uint8_t>{READ_BOOT_INFO}, std::vector<uint8_t>{2}}) {
    uint8_t p[frame::kPayloadBufferSize];
    std::copy(payload.begin(), payload.end(), p);
    uint8_t f[frame::kTxBufferSize];
    const size_t n = EncodeFrame(p, payload.size(), sizeof p, f, sizeof f);
    // The frames are joined without fill bytes, so the second starts right behind the first.
    bytes.insert(bytes.end(), f, f + n);
  }
  // Byte by byte: a DLE and its byte in different reports.
  size_t replies = 0;
  for (uint8_t b : bytes) {
    replies += loader.OnOutputReport(&b, 1).reports.size();
  }
  EXPECT_EQ(replies, 2u);
  // The same loader gets both frames again in a single call, which must yield one reply report for
  // each.
  EXPECT_EQ(loader.OnOutputReport(bytes.data(), bytes.size()).reports.size(), 2u);
}

TEST(SimBootloaderTest, CorruptFrameIsIgnored) {
  SimBootloader loader;
  std::vector<SimReport> reports = Request({READ_BOOT_INFO});
  // Even the shortest frame reaches past its third byte, so the flipped bit hits the frame and not
  // the fill behind it.
  reports[0][2] ^= 0x40;
  EXPECT_TRUE(loader.OnOutputReport(reports[0].data(), 64).reports.empty());
  EXPECT_EQ(loader.Counters().badFrames, 1u);
}

TEST(SimBootloaderTest, FaultKnobs) {
  SimFaults faults;
  faults.bootInfoNonsupport = true;
  faults.wrongCrc = true;
  SimBootloader loader(SimTiming::Zero(), faults);
  EXPECT_EQ(Send(loader, {READ_BOOT_INFO}).replies[0], (std::vector<uint8_t>{1, 0x01, 0x03}));
  const Exchange e = Send(loader, {READ_CRC, 0, 0, 0, 0x9D, 4, 0, 0, 0, 0, 0});
  // The reply carries the CRC low byte first. FlashCrc gives the true value even while the fault
  // is set, so the two must differ.
  EXPECT_NE(e.replies[0][1] | e.replies[0][2] << 8, loader.FlashCrc(0x9D000000u, 4));

  // Starting from fresh faults keeps the earlier knobs from acting together with the next one. The
  // loader and its flash stay the same.
  faults = SimFaults();
  faults.bootInfoSilent = true;
  loader.SetFaults(faults);
  EXPECT_TRUE(Send(loader, {READ_BOOT_INFO}).replies.empty());

  faults = SimFaults();
  faults.unplugAtCommand = ERASE_FLASH;
  loader.SetFaults(faults);
  const Exchange erase = Send(loader, {ERASE_FLASH});
  EXPECT_EQ(erase.out.detach, SimDetach::kUnplug);
  EXPECT_TRUE(erase.replies.empty());

  faults = SimFaults();
  // With 2, the address record and the first data record take effect; the third record meets the
  // unplug and leaves its cell at 0xFF.
  faults.unplugAtRecord = 2;
  loader.SetFaults(faults);
  const Exchange program = Send(
      loader,
      ProgramPayload({HexLine(0, 4, {0x1D, 0x00}), HexLine(0, 0, {0x00}), HexLine(1, 0, {0x00})}));
  EXPECT_EQ(program.out.detach, SimDetach::kUnplug);
  EXPECT_EQ(loader.ReadFlash(0x9D000000u), 0x00);  // records before the unplug are kept
  EXPECT_EQ(loader.ReadFlash(0x9D000001u), 0xFF);
}

TEST(SimBootloaderTest, WorkTimesFollowTheTiming) {
  SimTiming timing;
  timing.eraseMs = 300;
  SimFaults faults;
  faults.replyDelayMs = 5;
  SimBootloader loader(timing, faults);
  // 300 ms of erasing plus 5 ms of reply delay make 305000 microseconds, with nothing else added.
  EXPECT_EQ(Send(loader, {ERASE_FLASH}).out.busyUs, 305000u);
}

TEST(SimBootloaderTest, RunApplicationRestartsWithoutReply) {
  SimBootloader loader;
  const Exchange empty = Send(loader, {RUN_APPLICATION});
  EXPECT_EQ(empty.out.detach, SimDetach::kRestartToBootloader);  // nothing to run
  EXPECT_TRUE(empty.replies.empty());
  // A single programmed data byte is enough for the loader to start an application instead of
  // itself.
  Send(loader, ProgramPayload({HexLine(0, 4, {0x1D, 0x00}), HexLine(0, 0, {0x12})}));
  EXPECT_EQ(Send(loader, {RUN_APPLICATION}).out.detach, SimDetach::kRestartToApplication);
}
}  // namespace

namespace {
// The command bytes of the frames in `reports`, read with the host's receiver.
std::vector<uint8_t> Codes(const std::vector<SimReport>& reports) {
  std::vector<uint8_t> codes;
  FrameReceiver rx;
  for (const SimReport& body : reports) {
    ParseReceivedBytes(rx, body.data(), static_cast<uint16_t>(body.size()));
    if (rx.m_replyComplete) {
      codes.push_back(rx.m_rxBuffer[0]);
      rx.m_replyComplete = false;
    }
  }
  return codes;
}

TEST(SimBootloaderTest, FramesThatAnswerNoCommand) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers. Each one alters a
    // default SimFaults.
    void (*set)(SimFaults&);
    uint8_t command;
    std::vector<uint8_t> codes;      // of the frames sent at once
    std::vector<uint8_t> lateCodes;  // of the late ones
  } cases[] = {
      {"wrong code on every reply", [](SimFaults& f) { f.wrongCode = 2; }, READ_BOOT_INFO, {2}, {}},
      {"wrong code on one command",
       [](SimFaults& f) {
         f.wrongCode = 0;
         // Naming a command limits the wrong code to it: boot info still answers 1 here, while the
         // next case sends the erase and gets 0.
         f.wrongCodeAtCommand = ERASE_FLASH;
       },
       READ_BOOT_INFO,
       {1},
       {}},
      {"wrong code on that command",
       [](SimFaults& f) {
         f.wrongCode = 0;
         f.wrongCodeAtCommand = ERASE_FLASH;
       },
       ERASE_FLASH,
       {0},
       {}},
      {"stray frame first", [](SimFaults& f) { f.strayCode = 3; }, ERASE_FLASH, {3, 2}, {}},
      {"late duplicate",
       [](SimFaults& f) {
         f.duplicateAtCommand = READ_BOOT_INFO;
         f.duplicateDelayMs = 40;
       },
       READ_BOOT_INFO,
       {1},
       {1}},
      {"no duplicate of another command",
       [](SimFaults& f) {
         f.duplicateAtCommand = READ_BOOT_INFO;
         f.duplicateDelayMs = 40;
       },
       ERASE_FLASH,
       {2},
       {}},
  };
  for (const Case& c : cases) {
    SimFaults faults;
    c.set(faults);
    SimBootloader loader(SimTiming::Zero(), faults);
    SimOutput out;
    // Keeps the output of the last report. A one-byte command fits in a single report, so nothing
    // is lost.
    for (const SimReport& body : Request({c.command}))
      out = loader.OnOutputReport(body.data(), body.size());
    EXPECT_EQ(Codes(out.reports), c.codes) << c.name;
    EXPECT_EQ(Codes(out.lateReports), c.lateCodes) << c.name;
    // The delay has a meaning just where a late frame is expected: 40 ms is 40000 microseconds.
    if (!c.lateCodes.empty()) {
      EXPECT_EQ(out.lateUs, 40000u) << c.name;
    }
  }
}
}  // namespace
