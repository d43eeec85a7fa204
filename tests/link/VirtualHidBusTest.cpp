#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "link/hid/virtual/VirtualHidBus.h"
#include "tests/link/LinkTestSupport.h"

namespace {
class NullDevice : public IVirtualHidDevice {
 public:
  void OnOutputReport(const std::string&, const uint8_t*) override {}
  bool OnGetIndexedString(const std::string&, int, uint8_t*, size_t) override { return false; }
};

// Keeps the first body byte of every output report it takes.
class TakingDevice : public IVirtualHidDevice {
 public:
  void OnOutputReport(const std::string&, const uint8_t* report) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_taken.push_back(report[1]);
  }
  bool OnGetIndexedString(const std::string&, int, uint8_t*, size_t) override { return false; }
  std::vector<uint8_t> Taken() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_taken;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<uint8_t> m_taken;
};

std::array<uint8_t, kHidReportSize> Report(uint8_t value) {
  std::array<uint8_t, kHidReportSize> r;
  r.fill(value);
  r[0] = 0;
  return r;
}

TEST(VirtualHidPathTest, LooksLikeTheSystemsPaths) {
#ifdef _WIN32
  EXPECT_EQ(MakeVirtualHidPath(0x1A2B, 0x3C01, 2, 0x2b3c4d5e),
            "\\\\?\\hid#vid_1a2b&pid_3c01&mi_02#7&2b3c4d5e&0&0000#"
            "{4d1e55b2-f16f-11cf-88cb-001111000030}");
  EXPECT_EQ(MakeVirtualHidPath(0x1A2B, 0x3CFF, -1, 1),
            "\\\\?\\hid#vid_1a2b&pid_3cff#6&00000001&0&0000#"
            "{4d1e55b2-f16f-11cf-88cb-001111000030}");
#else
  // Linux's names of a HID device and of a USB interface, marked as simulated.
  EXPECT_EQ(MakeVirtualHidPath(0x1A2B, 0x3C01, 2, 7), "sim:0003:1A2B:3C01.0007/input2");
  EXPECT_EQ(MakeVirtualHidPath(0x1A2B, 0x3CFF, -1, 1), "sim:0003:1A2B:3CFF.0001");
#endif
}

// The interface test knows the bus's own paths, and the system's form of any path plugged in.
TEST(VirtualHidPathTest, NamesItsInterface) {
  VirtualHidBus bus;
  const struct {
    std::string path;
    int wanted;
    bool matches;
  } cases[] = {
      {MakeVirtualHidPath(0x1A2B, 0x3C01, 2, 7), 2, true},
      {MakeVirtualHidPath(0x1A2B, 0x3C01, 2, 7), 1, false},
      {MakeVirtualHidPath(0x1A2B, 0x3C01, 2, 7), -1, true},
      {MakeVirtualHidPath(0x1A2B, 0x3C01, 0, 12), 0, true},
      {MakeVirtualHidPath(0x1A2B, 0x3C01, 1, 12), 2, false},
      {MakeVirtualHidPath(0x1A2B, 0x3CFF, -1, 2), 0, false},
      {MakeVirtualHidPath(0x1A2B, 0x3CFF, -1, 2), -1, true},
      {"\\\\?\\hid#vid_1a2b&pid_3c01&mi_02#7&1", 2, true},
      {"\\\\?\\hid#vid_1a2b&pid_3c01&mi_02#7&1", 3, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bus.InterfaceMatches(c.path, c.wanted), c.matches) << c.path << " " << c.wanted;
}

TEST(VirtualHidBusTest, PlugAndUnplugAreBroadcastToEveryRegisteredWindow) {
  VirtualHidBus bus;
  RecordingWindow a, b;
  void* ra = bus.RegisterNotifications(&a);
  void* rb = bus.RegisterNotifications(&b);
  ASSERT_NE(ra, nullptr);
  ASSERT_NE(ra, rb);
  const std::string path = MakeVirtualHidPath(1, 2, 0, 3);
  ASSERT_TRUE(bus.Plug(path, 1, 2, std::make_shared<NullDevice>()));
  EXPECT_FALSE(bus.Plug(path, 1, 2, std::make_shared<NullDevice>()));
  bus.UnregisterNotifications(rb);
  ASSERT_TRUE(bus.Unplug(path));
  EXPECT_FALSE(bus.Unplug(path));
  const auto ba = a.Broadcasts();
  ASSERT_EQ(ba.size(), 2u);
  EXPECT_EQ(ba[0].eventType, DBT_DEVICEARRIVAL);
  EXPECT_EQ(ba[1].eventType, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(ba[1].deviceType, DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_EQ(ba[1].path, path);
  EXPECT_EQ(b.Broadcasts().size(), 1u);  // unregistered before the removal
  bus.UnregisterNotifications(ra);
}

TEST(VirtualHidBusTest, EveryPlugReachesTheArrivalWatchesUntilUnwatched) {
  VirtualHidBus bus;
  int first = 0;
  int second = 0;
  void* a = bus.WatchArrivals([&] { ++first; });
  void* b = bus.WatchArrivals([&] { ++second; });
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a, b);
  ASSERT_TRUE(bus.Plug(MakeVirtualHidPath(1, 2, 0, 3), 1, 2, std::make_shared<NullDevice>()));
  bus.UnwatchArrivals(b);
  ASSERT_TRUE(bus.Unplug(MakeVirtualHidPath(1, 2, 0, 3)));  // a removal is no arrival
  ASSERT_TRUE(bus.Plug(MakeVirtualHidPath(1, 2, 1, 3), 1, 2, std::make_shared<NullDevice>()));
  bus.UnwatchArrivals(a);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
}

// Waits until a read waits on the interface at `path`; false after a bound only a hang reaches.
bool AwaitWaitingRead(const VirtualHidBus& bus, const std::string& path) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (bus.WaitingReads(path) == 0) {
    if (std::chrono::steady_clock::now() > bound)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(VirtualHidBusTest, RemovedDeviceCannotBeOpenedAndItsHandlesFail) {
  VirtualHidBus bus;
  const std::string path = MakeVirtualHidPath(1, 2, 0, 3);
  ASSERT_TRUE(bus.Plug(path, 1, 2, std::make_shared<NullDevice>()));
  std::string upper = path;
  for (char& c : upper)
    c = static_cast<char>(toupper(c));
  auto handle = bus.Open(upper);  // paths name devices in any letter case
  ASSERT_NE(handle, nullptr);
  uint16_t vid = 0, pid = 0;
  EXPECT_TRUE(handle->GetAttributes(&vid, &pid));
  EXPECT_EQ(vid, 1);
  EXPECT_EQ(pid, 2);

  std::thread reader([&] {
    uint8_t report[kHidReportSize];
    // Ends with the removal, not the wait: a read the removal did not wake lasts its minute.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    EXPECT_FALSE(handle->ReadReport(report, 60000));
    EXPECT_LT(std::chrono::steady_clock::now(), deadline) << "the removal did not end the read";
  });
  // Pulled out while the read waits (a read begun after the removal waits out its time).
  EXPECT_TRUE(AwaitWaitingRead(bus, path));
  ASSERT_TRUE(bus.Unplug(path));
  reader.join();
  const auto r = Report(1);
  EXPECT_FALSE(handle->WriteReport(r.data()));
  EXPECT_FALSE(handle->GetAttributes(&vid, &pid));
  EXPECT_EQ(bus.Open(path), nullptr);
}

// A bus that sees thousands of devices come and go (a station's shift) keeps no record of
// those that went: the opens of an interface are counted while it is plugged in.
TEST(VirtualHidBusTest, OpensAreCountedWhilePluggedInAndForgottenOnRemoval) {
  VirtualHidBus bus;
  const std::string path = MakeVirtualHidPath(1, 2, 0, 3);
  EXPECT_EQ(bus.Open(path), nullptr);
  EXPECT_EQ(bus.OpenCount(path), 0u);  // nothing was there to open
  ASSERT_TRUE(bus.Plug(path, 1, 2, std::make_shared<NullDevice>()));
  EXPECT_NE(bus.Open(path), nullptr);
  EXPECT_NE(bus.Open(path), nullptr);
  EXPECT_EQ(bus.OpenCount(path), 2u);
  ASSERT_TRUE(bus.Unplug(path));
  EXPECT_EQ(bus.OpenCount(path), 0u);
  ASSERT_TRUE(bus.Plug(path, 1, 2, std::make_shared<NullDevice>()));
  EXPECT_NE(bus.Open(path), nullptr);
  EXPECT_EQ(bus.OpenCount(path), 1u);
}

TEST(VirtualHidBusTest, EachHandleGetsEveryInputReportAndTheQueueKeepsTheNewest) {
  VirtualHidBus bus;
  const std::string path = MakeVirtualHidPath(1, 2, 0, 3);
  ASSERT_TRUE(bus.Plug(path, 1, 2, std::make_shared<NullDevice>()));
  auto before = Report(9);
  EXPECT_TRUE(bus.DeliverInputReport(path, before.data()));  // no handle yet: lost
  auto h1 = bus.Open(path);
  auto h2 = bus.Open(path);
  EXPECT_EQ(bus.OpenHandleCount(path), 2u);
  const size_t sent = VirtualHidBus::kInputQueueReports + 3;
  for (size_t i = 0; i < sent; ++i) {
    auto r = Report(static_cast<uint8_t>(i));
    ASSERT_TRUE(bus.DeliverInputReport(path, r.data()));
  }
  for (auto* h : {h1.get(), h2.get()}) {
    uint8_t report[kHidReportSize];
    for (size_t i = sent - VirtualHidBus::kInputQueueReports; i < sent; ++i) {
      ASSERT_TRUE(h->ReadReport(report, 1000));
      EXPECT_EQ(report[1], static_cast<uint8_t>(i));
    }
    EXPECT_FALSE(h->ReadReport(report, 10));
  }
  h1.reset();
  EXPECT_EQ(bus.OpenHandleCount(path), 1u);
}

// A read without a time limit ends for a report, for a wake during the read, and for a wake
// that came before it; on an interface already gone it waits for the wake instead of spinning.
TEST(VirtualHidBusTest, ReadsWithoutLimitEndForAReportOrAWake) {
  VirtualHidBus bus;
  const std::string path = MakeVirtualHidPath(1, 2, 0, 3);
  ASSERT_TRUE(bus.Plug(path, 1, 2, std::make_shared<NullDevice>()));
  auto handle = bus.Open(path);
  uint8_t report[kHidReportSize];
  const auto readAsync = [&] {
    return std::async(std::launch::async, [&] { return handle->ReadReport(report, -1); });
  };

  auto got = readAsync();
  const auto r = Report(5);
  ASSERT_TRUE(bus.DeliverInputReport(path, r.data()));
  ASSERT_EQ(got.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(got.get());
  EXPECT_EQ(report[1], 5);

  auto woken = readAsync();
  EXPECT_TRUE(AwaitWaitingRead(bus, path));
  handle->WakeRead();
  ASSERT_EQ(woken.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(woken.get());

  handle->WakeRead();  // before the read: the read ends at once
  auto early = readAsync();
  ASSERT_EQ(early.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(early.get());

  ASSERT_TRUE(bus.Unplug(path));
  std::atomic<bool> ended{false};
  std::thread gone([&] {
    EXPECT_FALSE(handle->ReadReport(report, -1));
    ended = true;
  });
  // Waiting, not ended: the interface's removal is old news.
  EXPECT_TRUE(AwaitWaitingRead(bus, path));
  EXPECT_FALSE(ended.load());
  handle->WakeRead();
  gone.join();
  EXPECT_TRUE(ended.load());
}
// Waits until a write is pending on the interface at `path`; false after a bound only a hang
// reaches.
bool AwaitPendingWrite(const VirtualHidBus& bus, const std::string& path) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (bus.PendingWrites(path) == 0) {
    if (std::chrono::steady_clock::now() > bound)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A report the device holds keeps its write pending, as a HID write to a busy device stays
// pending: it is taken when the hold is lifted, cancelled by a wake of the handle (as the
// Windows device cancels it; the wake still ends the next read), and failed by the removal.
// Reports the hold does not name go through meanwhile.
TEST(VirtualHidBusTest, AHeldWriteEndsWhenTakenWokenOrRemoved) {
  enum class End { kTaken, kWoken, kRemoved };
  for (End end : {End::kTaken, End::kWoken, End::kRemoved}) {
    SCOPED_TRACE(static_cast<int>(end));
    VirtualHidBus bus;
    const std::string path = MakeVirtualHidPath(1, 2, 0, 3);
    // Held before the interface is plugged in: a hold names a path, present or not.
    bus.HoldWrites(path, [](const uint8_t* report) { return report[1] == 0x05; });
    auto device = std::make_shared<TakingDevice>();
    ASSERT_TRUE(bus.Plug(path, 1, 2, device));
    auto handle = bus.Open(path);
    const auto free = Report(0x01);
    EXPECT_TRUE(handle->WriteReport(free.data()));
    const auto held = Report(0x05);
    auto write = std::async(std::launch::async, [&] { return handle->WriteReport(held.data()); });
    ASSERT_TRUE(AwaitPendingWrite(bus, path));
    EXPECT_EQ(device->Taken(), std::vector<uint8_t>{0x01});
    switch (end) {
      case End::kTaken:
        bus.HoldWrites(path, nullptr);
        break;
      case End::kWoken:
        handle->WakeRead();
        break;
      case End::kRemoved:
        ASSERT_TRUE(bus.Unplug(path));
        break;
    }
    ASSERT_EQ(write.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(write.get(), end == End::kTaken);
    EXPECT_EQ(bus.PendingWrites(path), 0u);
    if (end == End::kTaken) {
      EXPECT_EQ(device->Taken(), (std::vector<uint8_t>{0x01, 0x05}));
    } else {
      EXPECT_EQ(device->Taken(), std::vector<uint8_t>{0x01});
      EXPECT_NE(handle->LastError(), "");
    }
    if (end == End::kWoken) {
      uint8_t report[kHidReportSize];
      EXPECT_FALSE(handle->ReadReport(report, -1));  // the wake was the reader's too
    }
  }
}
}  // namespace
