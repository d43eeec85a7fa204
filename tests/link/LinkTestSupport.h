#pragma once
// Helpers of the link and simulator tests: a window target that records what is posted to it,
// and synthetic Intel HEX images.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "hex/HexLineList.h"
#include "link/WindowTarget.h"
#include "tests/hex/HexLines.h"

struct PostedMessage {
  uint32_t message;
  uintptr_t wParam;
  std::vector<uint8_t> data;  // the window's own copy
};

struct PostedBroadcast {
  uint32_t eventType;
  uint32_t deviceType;
  std::string path;
};

class RecordingWindow : public IWindowTarget {
 public:
  void PostWindowMessage(uint32_t message, uintptr_t wParam, const uint8_t* data,
                         size_t size) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back({message, wParam, std::vector<uint8_t>(data, data + size)});
    m_cv.notify_all();
  }
  void PostDeviceBroadcast(uint32_t eventType, uint32_t deviceType,
                           const std::string& path) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_broadcasts.push_back({eventType, deviceType, path});
    m_cv.notify_all();
  }

  // Waits until at least `count` messages have been posted; generous by default.
  bool WaitForMessages(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_messages.size() >= count; });
  }
  bool WaitForBroadcasts(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [&] { return m_broadcasts.size() >= count; });
  }
  std::vector<PostedMessage> Messages() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
  }
  std::vector<PostedBroadcast> Broadcasts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_broadcasts;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<PostedMessage> m_messages;
  std::vector<PostedBroadcast> m_broadcasts;
};

// An image of `lines` lines: a type 4 record for 0x1D00 (program flash at 0x9D000000), then
// data records of `dataBytes` bytes each (contents from `seed`), and an end-of-file record.
inline HexLineList MakeImage(int lines, int dataBytes = 16, uint32_t seed = 7) {
  HexLineList image;
  image.push_back(HexLine(0, 4, {0x1D, 0x00}));
  uint32_t state = seed;
  for (int i = 0; i < lines - 2; ++i) {
    std::vector<uint8_t> data(static_cast<size_t>(dataBytes));
    for (uint8_t& b : data) {
      state = state * 1103515245u + 12345u;
      b = static_cast<uint8_t>(state >> 16);
    }
    image.push_back(HexLine(static_cast<uint16_t>(i * dataBytes), 0, data));
  }
  image.push_back(":00000001FF\n");
  return image;
}
