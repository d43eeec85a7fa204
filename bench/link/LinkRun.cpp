/*
 * Programs an image through the boot link into a simulated tablet on a virtual bus, and sets the
 * time taken beside the least time the same work needs. The commands go out one at a time: each
 * must be answered at the waiting window before the next is sent. The bound is worked out after
 * the timing, by cutting the same lines into batches again, which also gives the batch count.
 */
#include "bench/link/LinkRun.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>

#include "link/BootLink.h"
#include "link/WindowTarget.h"
#include "link/hid/virtual/VirtualHidBus.h"
#include "sim/VirtualTablet.h"

namespace {
using Clock = std::chrono::steady_clock;

// Turns posted messages into something the caller can wait for. Only the latest message is kept,
// so each response must be taken with Expect before the next command is sent.
class WaitingWindow : public IWindowTarget {
 public:
  void PostWindowMessage(uint32_t message, uintptr_t wParam, const uint8_t*, size_t) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_last = {message, wParam};
    ++m_count;
    m_cv.notify_all();
  }
  void PostDeviceBroadcast(uint32_t, uint32_t, const std::string&) override {}
  // Waits for the next message; false unless it is the response `code`.
  bool Expect(uint8_t code) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const size_t seen = m_taken;
    // Comparing counts rather than waiting for a signal means a response posted before this call
    // is not missed.
    if (!m_cv.wait_for(lock, std::chrono::seconds(120), [&] { return m_count > seen; })) {
      return false;
    }
    ++m_taken;
    return m_last.first == WM_BOOT_RESPONSE && m_last.second == code;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::pair<uint32_t, uintptr_t> m_last;
  size_t m_count = 0;
  size_t m_taken = 0;
};

// The least time, in microseconds, that the simulated bus and flash need for ERASE_FLASH,
// every PROGRAM_FLASH batch and READ_CRC, with the frames the link builds.
double BusBoundUs(const HexLineList& image, const SimTiming& t, size_t* batches) {
  CHexManager hex;
  hex.m_hexLines = image;
  const size_t maxPayload = (frame::kTxBufferSize - 2) / 2 - 2;
  double us = 0;
  const double report = t.reportIntervalMs * 1000.0;
  us += report + t.eraseMs * 1000.0 + report;  // ERASE_FLASH
  *batches = 0;
  for (;;) {
    uint8_t payload[frame::kPayloadBufferSize] = {PROGRAM_FLASH};
    size_t n = 1;
    int records = 0;
    // A batch takes up to 11 records after the command byte. A read that gives 0 bytes adds
    // nothing, and a batch without records ends the image uncounted.
    for (int i = 0; i < 11; ++i) {
      const uint16_t got = hex.ReadNextRecord(payload + n, maxPayload - n);
      n += got;
      records += got > 0 ? 1 : 0;
    }
    if (records == 0) {
      break;
    }
    uint8_t frameBytes[frame::kTxBufferSize];
    const size_t length = EncodeFrame(payload, n, sizeof payload, frameBytes, sizeof frameBytes);
    // The frame is rounded up to whole 64-byte reports: 65 bytes take 2, so 2000 us at a 1 ms
    // interval. The last report is the response.
    us += ((length + 63) / 64) * report + t.programBatchMs * 1000.0 +
          t.programRecordUs * double(records) + report;
    ++*batches;
  }
  uint32_t start = 0, progLen = 0;
  uint16_t crc = 0;
  hex.VerifyFlash(&start, &progLen, &crc);
  us += report + t.crcMsPerMiB * 1000.0 * progLen / (1024.0 * 1024.0) + report;  // READ_CRC
  return us;
}
}  // namespace

LinkRunResult RunLinkProgramming(const HexLineList& image, const SimTiming& timing) {
  LinkRunResult result;
  VirtualHidBus bus;
  SimTabletConfig config;
  config.startMode = SimMode::kBootloader;
  VirtualTablet tablet(bus, config, timing);
  WaitingWindow window;
  CBootLink link(bus);
  if (!link.m_hidPort.FindDevice(config.bootVendorId, config.bootProductId, &window, -1)) {
    return result;
  }
  link.m_notifyWnd = &window;
  link.LoadImage(image);
  link.StartLink();

  const auto begin = Clock::now();
  // A failed step short-circuits the later ones, so the time means something only when ok is true.
  bool ok = link.SendCommand(ERASE_FLASH, 3, 5000) && window.Expect(ERASE_FLASH);
  ok = ok && link.SendCommand(PROGRAM_FLASH, 3, 5000) && window.Expect(PROGRAM_FLASH);
  ok = ok && link.SendCommand(READ_CRC, 3, 5000) && window.Expect(READ_CRC);
  result.measuredUs = std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
  link.StopLink();
  result.ok = ok;
  result.boundUs = BusBoundUs(image, timing, &result.batches);
  return result;
}

// Lines ending in CR LF or LF come out alike, each with a single "\n", and blank ones are dropped.
// A file that cannot be opened gives an empty list.
HexLineList ReadHexFile(const char* path) {
  HexLineList lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (!line.empty()) {
      lines.push_back(line + "\n");
    }
  }
  return lines;
}
