#pragma once
// Device arrivals as the connection loop sees them: a count that a backend's thread raises
// and the window's thread waits on, so that a pause of the loop ends as soon as a device is
// there.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class DeviceArrivals {
 public:
  void Notify();  // any thread
  uint64_t Count() const;
  // Waits until the count differs from `seen` or `deadline` has come. True for an arrival.
  bool WaitBeyond(uint64_t seen, std::chrono::steady_clock::time_point deadline);
  // Also called on every arrival while set (from the notifying thread, under the lock): wakes
  // a wait of another kind, a message wait or a main loop. Empty: none.
  void SetWaker(std::function<void()> waker);

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  uint64_t m_count = 0;           // guarded by m_mutex
  std::function<void()> m_waker;  // guarded by m_mutex
};
