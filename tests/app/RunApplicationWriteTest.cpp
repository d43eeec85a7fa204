// RUN_APPLICATION goes to the tablet for sure: the console program stops its link only once
// the frame's write has ended, and a write that never ended is no RUN_APPLICATION sent. The
// tablet's bootloader holds the report on the bus, its write pending, as a busy device does;
// a wake of the handle (the link's stop) cancels a pending write, as on Windows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/cli/ExitStatus.h"
#include "app/cli/runners/MultiTabletRun.h"
#include "app/cli/runners/OneTabletRun.h"
#include "link/Frame.h"
#include "link/hid/virtual/VirtualHidBus.h"
#include "tests/app/SimulatedTabletsTest.h"

namespace {
bool StartsRunApplication(const uint8_t* report) {
  return report[1] == frame::kSoh && report[2] == RUN_APPLICATION;
}

class RunApplicationWriteTest : public SimulatedTabletsTest {
 protected:
  // Holds the RUN_APPLICATION reports to tablet 0's bootloader until the hold is lifted.
  std::string HoldRunApplication() {
    const std::string path = TabletAt(0).PathOf(SimMode::kBootloader, -1);
    m_setup->Bus()->HoldWrites(path, StartsRunApplication);
    return path;
  }
  uint32_t RunApplicationsTaken() { return CountersOf(0).framesByCommand[RUN_APPLICATION]; }
};

// Taken a moment after the write began (far inside the program's wait for it): the one
// RUN_APPLICATION the update sends reaches the tablet, and no second one is needed for its
// return.
TEST_F(RunApplicationWriteTest, APendingWriteIsAwaitedBeforeTheLinkStops) {
  Start("--sim-count 1");
  const std::string path = HoldRunApplication();
  VirtualHidBus& bus = *m_setup->Bus();
  std::thread tablet([&] {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (bus.PendingWrites(path) == 0 && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bus.HoldWrites(path, nullptr);
  });
  const int status = RunOneTablet(*m_setup, m_options, nullptr, m_events);
  tablet.join();
  EXPECT_EQ(status, exitstatus::kSuccess);
  EXPECT_EQ(RunApplicationsTaken(), 1u);
  const auto restarts = m_events.Of("restart");
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0].status, 1) << "RUN_APPLICATION frames written";
  for (const auto& note : m_events.Of("error"))
    ADD_FAILURE() << note.text;
}

// The first one never taken: the link's stop cancels it, the tablet gets the next one at once,
// and the count tells the one written apart from the one that was not.
TEST_F(RunApplicationWriteTest, AWriteCancelledIsSentAgainAndNotCountedAsSent) {
  Start("--sim-count 1");
  const std::string path = TabletAt(0).PathOf(SimMode::kBootloader, -1);
  auto held = std::make_shared<std::atomic<int>>(0);
  m_setup->Bus()->HoldWrites(path, [held](const uint8_t* report) {
    return StartsRunApplication(report) && held->fetch_add(1) == 0;
  });
  EXPECT_EQ(RunOneTablet(*m_setup, m_options, nullptr, m_events), exitstatus::kSuccess);
  EXPECT_EQ(RunApplicationsTaken(), 1u);
  const auto restarts = m_events.Of("restart");
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0].status, 1) << "RUN_APPLICATION frames written";
}

// Never taken (--no-confirm): the tablet waits in its bootloader, and the program says so
// instead of "Burn success." with status 0.
TEST_F(RunApplicationWriteTest, AWriteThatNeverEndsIsNoRunApplicationSent) {
  Start("--sim-count 1 --no-confirm");
  HoldRunApplication();
  const int status = RunOneTablet(*m_setup, m_options, nullptr, m_events);
  EXPECT_EQ(RunApplicationsTaken(), 0u);
  EXPECT_EQ(status, exitstatus::kNotBack);
  const auto errors = m_events.Of("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("RUN_APPLICATION"), std::string::npos) << errors[0].text;
  EXPECT_TRUE(TabletAt(0).WaitForMode(SimMode::kBootloader, std::chrono::seconds(20)));
}
}  // namespace
