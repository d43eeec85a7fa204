// A whole one-key update of the console program, traced, decoded back into the frames that
// went over the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "hex/HexManager.h"
#include "hex/HexText.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "link/Frame.h"
#include "link/hid/TraceDecoder.h"
#include "tests/app/CliRun.h"
#include "tests/app/TestSupport.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Consecutive copies of one frame are retransmissions of one request.
std::vector<Bytes> WithoutRepeats(const std::vector<Bytes>& frames) {
  std::vector<Bytes> result;
  for (const Bytes& f : frames) {
    if (result.empty() || result.back() != f)
      result.push_back(f);
  }
  return result;
}

// Every line names a device opened before it (OPEN binds d<N> to a path, once) and not closed
// yet; the devices that carried requests, in the order they were opened.
std::vector<uint64_t> CheckDevices(const std::vector<TraceEvent>& events) {
  std::map<uint64_t, bool> open;  // device: still open
  std::vector<uint64_t> talked;
  for (const TraceEvent& e : events) {
    if (e.kind == TraceEventKind::kOpen) {
      EXPECT_EQ(open.count(e.device), 0u) << "d" << e.device << " opened twice";
      open[e.device] = true;
      continue;
    }
    const auto found = open.find(e.device);
    EXPECT_TRUE(found != open.end() && found->second) << "d" << e.device << " not open";
    if (e.kind == TraceEventKind::kClose && found != open.end())
      found->second = false;
    if (e.kind == TraceEventKind::kOut &&
        std::find(talked.begin(), talked.end(), e.device) == talked.end())
      talked.push_back(e.device);
  }
  return talked;
}

Bytes LittleEndian(uint32_t value, int bytes) {
  Bytes out;
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

TEST(CliTrace, AnUpdateDecodesIntoTheExpectedFrames) {
  TempConfig config(ProductsIni({"0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1"}));
  const std::string tracePath = config.Path() + ".trace";
  const CliRun run = RunCli("--config " + config.Path() +
                            " --simulate --zero-delay --no-progress --trace " + tracePath);
  ASSERT_EQ(run.status, 0) << run.out;

  std::ifstream in(tracePath);
  std::vector<TraceEvent> events;
  size_t badLine = 0;
  ASSERT_TRUE(ParseTrace(in, &events, &badLine)) << "line " << badLine;
  std::remove(tracePath.c_str());
  // One device, the bootloader, carried the frames.
  EXPECT_EQ(CheckDevices(events).size(), 1u);

  // The bootloader request reaches the normal-mode data interface.
  bool stringRequest = false;
  for (const TraceEvent& e : events)
    stringRequest = stringRequest || (e.kind == TraceEventKind::kString && e.index == 200);
  EXPECT_TRUE(stringRequest);

  // The first report out is READ_BOOT_INFO exactly: report ID 0, the frame, 0xFF fill.
  const TraceEvent* firstOut = nullptr;
  for (const TraceEvent& e : events) {
    if (e.kind == TraceEventKind::kOut) {
      firstOut = &e;
      break;
    }
  }
  ASSERT_NE(firstOut, nullptr);
  Bytes expectedReport = {0x00, 0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04};
  expectedReport.resize(kHidReportSize, 0xFF);
  EXPECT_EQ(Bytes(firstOut->report.begin(), firstOut->report.end()), expectedReport);

  // Requests: READ_BOOT_INFO, ERASE_FLASH, the PROGRAM_FLASH batches, READ_CRC,
  // RUN_APPLICATION, in this order.
  const std::vector<Bytes> requests = WithoutRepeats(ExtractFrames(events, TraceEventKind::kOut));
  ASSERT_GE(requests.size(), 5u);
  EXPECT_EQ(requests.front(), Bytes{READ_BOOT_INFO});
  EXPECT_EQ(requests[1], Bytes{ERASE_FLASH});
  EXPECT_EQ(requests.back(), Bytes{RUN_APPLICATION});

  // The batches carry every line of image 0 as its record bytes, eleven records a batch.
  HexLineList lines;
  ASSERT_EQ(Vbl_GetAsciiData(0, &lines), 1);
  Bytes expectedRecords;
  for (const std::string& line : lines) {
    uint8_t record[512];
    const int32_t n = HexTextToBytes(line.c_str() + 1, record, sizeof record);
    ASSERT_GT(n, 0);
    expectedRecords.insert(expectedRecords.end(), record, record + n);
  }
  Bytes programmed;
  size_t batches = 0;
  size_t i = 2;
  for (; i < requests.size() && requests[i][0] == PROGRAM_FLASH; ++i, ++batches)
    programmed.insert(programmed.end(), requests[i].begin() + 1, requests[i].end());
  EXPECT_EQ(batches, (lines.size() + 10) / 11);
  EXPECT_EQ(programmed, expectedRecords);

  // READ_CRC carries the host's range and checksum, low bytes first.
  ASSERT_EQ(i, requests.size() - 2);
  CHexManager hex;
  hex.m_hexLines = lines;
  uint32_t start = 0;
  uint32_t length = 0;
  uint16_t crc = 0;
  ASSERT_TRUE(hex.VerifyFlash(&start, &length, &crc));
  Bytes readCrc = {READ_CRC};
  for (const Bytes& part : {LittleEndian(start, 4), LittleEndian(length, 4), LittleEndian(crc, 2)})
    readCrc.insert(readCrc.end(), part.begin(), part.end());
  EXPECT_EQ(requests[i], readCrc);

  // Replies: one per request but RUN_APPLICATION; the checksum reply matches the host's.
  const std::vector<Bytes> replies = ExtractFrames(events, TraceEventKind::kIn);
  ASSERT_FALSE(replies.empty());
  const Bytes& last = replies.back();
  ASSERT_GE(last.size(), 3u);
  EXPECT_EQ(last[0], READ_CRC);
  EXPECT_EQ(last[1], static_cast<uint8_t>(crc & 0xFF));
  EXPECT_EQ(last[2], static_cast<uint8_t>(crc >> 8));
}

// With --all several tablets are open at once and their reports interleave: each line names
// its device, and each device's frames decode into a whole update of its own.
TEST(CliTrace, TabletsUpdatedAtOnceKeepTheirFramesApart) {
  TempConfig config(ProductsIni({"0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1"}));
  const std::string tracePath = config.Path() + ".trace";
  const CliRun run =
      RunCli("--config " + config.Path() +
             " --simulate --sim-count 3 --all --time-scale 10 --no-progress --trace " + tracePath);
  ASSERT_EQ(run.status, 0) << run.out;
  std::ifstream in(tracePath);
  std::vector<TraceEvent> events;
  size_t badLine = 0;
  ASSERT_TRUE(ParseTrace(in, &events, &badLine)) << "line " << badLine;
  std::remove(tracePath.c_str());
  const std::vector<uint64_t> devices = CheckDevices(events);
  ASSERT_EQ(devices.size(), 3u);
  for (uint64_t device : devices) {
    const std::vector<Bytes> requests =
        WithoutRepeats(ExtractFrames(events, TraceEventKind::kOut, device));
    ASSERT_GE(requests.size(), 5u) << "d" << device;
    EXPECT_EQ(requests.front(), Bytes{READ_BOOT_INFO}) << "d" << device;
    EXPECT_EQ(requests[1], Bytes{ERASE_FLASH}) << "d" << device;
    EXPECT_EQ(requests[requests.size() - 2][0], READ_CRC) << "d" << device;
    EXPECT_EQ(requests.back(), Bytes{RUN_APPLICATION}) << "d" << device;
    const std::vector<Bytes> replies = ExtractFrames(events, TraceEventKind::kIn, device);
    ASSERT_FALSE(replies.empty()) << "d" << device;
    EXPECT_EQ(replies.back()[0], READ_CRC) << "d" << device;
  }
}
}  // namespace
