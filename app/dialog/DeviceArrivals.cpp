/*
 * Counts arrivals under a mutex and wakes those who wait for the count to change.
 */
#include "app/dialog/DeviceArrivals.h"

void DeviceArrivals::Notify() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_count;
    // The mutex is not recursive, so the waker must not call back into this object.
    if (m_waker)
      m_waker();
  }
  m_changed.notify_all();
}

uint64_t DeviceArrivals::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count;
}

bool DeviceArrivals::WaitBeyond(uint64_t seen, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // An arrival since `seen` was taken ends the wait at once.
  return m_changed.wait_until(lock, deadline, [&] { return m_count != seen; });
}

void DeviceArrivals::SetWaker(std::function<void()> waker) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_waker = std::move(waker);
}
