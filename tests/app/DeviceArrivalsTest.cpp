// The arrival count the connection loop pauses on: an arrival from another thread ends a
// wait at once, one that came before the wait ends it before it starts, and the waker of a
// message wait or main loop hears of every arrival while it is set.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/dialog/DeviceArrivals.h"

namespace {
using Clock = std::chrono::steady_clock;

TEST(DeviceArrivals, AnArrivalEndsTheWaitForIt) {
  DeviceArrivals arrivals;
  const uint64_t seen = arrivals.Count();
  std::thread device([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    arrivals.Notify();
  });
  // A long deadline: the arrival ends the wait long before it, however loaded the machine. A
  // wait the arrival did not wake would end only at the deadline.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);
  EXPECT_TRUE(arrivals.WaitBeyond(seen, deadline));
  EXPECT_LT(Clock::now(), deadline) << "the arrival did not wake the wait";
  device.join();
  EXPECT_TRUE(arrivals.WaitBeyond(seen, Clock::now()));  // already there: no wait
  EXPECT_FALSE(arrivals.WaitBeyond(arrivals.Count(), Clock::now()));
}

TEST(DeviceArrivals, TheWakerHearsOfArrivalsWhileSet) {
  DeviceArrivals arrivals;
  int woken = 0;
  arrivals.SetWaker([&] { ++woken; });
  arrivals.Notify();
  arrivals.SetWaker(nullptr);
  arrivals.Notify();
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(arrivals.Count(), 2u);
}
}  // namespace
