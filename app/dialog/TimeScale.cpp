/*
 * One atomic factor, shared by all callers, multiplies the ticks elapsed since the first tick call
 * and divides sleeps.
 */
#include "app/dialog/TimeScale.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "link/BootLink.h"

namespace {
std::atomic<unsigned> g_timeScale{1};
}

void SetTimeScale(unsigned scale) {
  // Zero becomes 1, because ScaledSleep divides by the factor.
  g_timeScale = scale == 0 ? 1 : scale;
}

unsigned TimeScale() {
  return g_timeScale;
}

uint32_t ScaledTickCount() {
  // With start 1000, system tick 1500 and factor 10, the result is 6000.
  static const uint32_t start = SystemTickCount();
  // Wraps like the system tick does.
  return start + (SystemTickCount() - start) * g_timeScale.load();
}

void ScaledSleep(unsigned ms) {
  std::this_thread::sleep_for(std::chrono::microseconds(uint64_t{ms} * 1000 / g_timeScale.load()));
}
