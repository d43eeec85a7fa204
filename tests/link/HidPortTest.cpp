/*
 * Exercises CHidPort against a VirtualHidBus, so that searches, reads, writes and removals run
 * without hardware. A test plugs virtual interfaces into the bus, has the port search by vendor,
 * product and interface number, then checks what the port holds, what the bus counts as open or
 * registered, and what StubDevice received. A search has to come before any I/O, since a port that
 * holds nothing writes nothing and reads 0. The later fixture adds report shapes and collects the
 * port's notes, to tell the bootloader search, which judges an interface by its reports, from the
 * plain one, which does not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <future>
#include <mutex>

#include "link/HidPort.h"
#include "link/hid/virtual/VirtualHidBus.h"
#include "tests/link/LinkTestSupport.h"

namespace {
// A device that records what the host sends it.
class StubDevice : public IVirtualHidDevice {
 public:
  // Keeps its own copy of the whole report, ID byte included, so a test can compare it after the
  // port's call has returned.
  void OnOutputReport(const std::string& path, const uint8_t report[kHidReportSize]) override {
    std::lock_guard<std::mutex> lock(mutex);
    paths.push_back(path);
    reports.emplace_back(report, report + kHidReportSize);
  }
  // Returning true makes the request count as accepted; the caller's buffer is left unwritten.
  bool OnGetIndexedString(const std::string&, int index, uint8_t*, size_t length) override {
    std::lock_guard<std::mutex> lock(mutex);
    strings.push_back({index, length});
    return true;
  }
  // The callbacks take this lock; the tests read the lists without it, after the port call that
  // filled them has returned.
  std::mutex mutex;
  std::vector<std::string> paths;
  std::vector<std::vector<uint8_t>> reports;
  // Index and buffer length of each string request, in order of arrival.
  std::vector<std::pair<int, size_t>> strings;
};

constexpr uint16_t kVid = 0x1A2B;
constexpr uint16_t kPid = 0x3C01;

class HidPortTest : public ::testing::Test {
 protected:
  // Every interface plugged here shares the one StubDevice, so its lists mix the traffic of all of
  // them. The check is an EXPECT because gtest's ASSERT macros only work in functions that return
  // void.
  std::string PlugInterface(uint16_t pid, int mi, uint32_t instance = 1) {
    const std::string path = MakeVirtualHidPath(kVid, pid, mi, instance);
    EXPECT_TRUE(bus.Plug(path, kVid, pid, device));
    return path;
  }
  VirtualHidBus bus;
  std::shared_ptr<StubDevice> device = std::make_shared<StubDevice>();
  RecordingWindow window;
  // Declared last so that it is destroyed first, while the bus it refers to and the window it was
  // given still exist.
  CHidPort port{bus};
};

TEST(PathNamesInterfaceTest, FindsTheInterfaceTextAfterTheFirstCharacter) {
  // The number is written in decimal after a fixed "mi_0": 2 looks for mi_02, and 12 for mi_012,
  // not mi_12. A match at position 0 does not count, while one at position 1 does, as in xmi_02.
  // The number -1 accepts a path that names no interface at all.
  struct Case {
    const char* path;
    int number;
    bool matches;
  } cases[] = {
      {"\\\\?\\hid#vid_1a2b&pid_3c01&mi_02#7&1", 2, true},
      {"\\\\?\\HID#VID_1A2B&PID_3C01&MI_02#7&1", 2, true},
      {"\\\\?\\hid#vid_1a2b&pid_3c01&Mi_02#7&1", 2, true},
      {"\\\\?\\hid#vid_1a2b&pid_3c01&mi_01#7&1", 2, false},
      {"\\\\?\\hid#vid_1a2b&pid_3c01#7&1", 2, false},
      {"\\\\?\\hid#vid_1a2b&pid_3c01#7&1", -1, true},
      {"mi_02#at-the-start", 2, false},
      {"xmi_02", 2, true},
      {"\\\\?\\hid#mi_012#", 12, true},
      {"\\\\?\\hid#mi_02#", 12, false},
      {"", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathNamesInterface(c.path, c.number), c.matches) << c.path << " " << c.number;
  }
}

TEST_F(HidPortTest, AnyInterfaceKeepsTheFirstListedOneWithTheIdentity) {
  PlugInterface(0x3CFF, 0);  // another product
  const std::string first = PlugInterface(kPid, 1);
  // Matches as well, but is listed later, so the search must not move on to it.
  PlugInterface(kPid, 2);
  EXPECT_EQ(port.FindDevice(kVid, kPid, &window, -1), 1);
  EXPECT_TRUE(port.HoldsDevice());
  EXPECT_EQ(port.IsOpenDevicePath(first.c_str()), 1);
  EXPECT_EQ(bus.OpenHandleCount(first), 1u);
}

TEST_F(HidPortTest, InterfaceNumberPassesOverOtherInterfacesOfTheDevice) {
  PlugInterface(kPid, 0);
  PlugInterface(kPid, 1);
  // Plugged last, so the search has to refuse interfaces 0 and 1 before it reaches this one.
  const std::string wanted = PlugInterface(kPid, 2);
  ASSERT_EQ(port.FindDevice(kVid, kPid, &window, 2), 1);
  EXPECT_EQ(port.IsOpenDevicePath(wanted.c_str()), 1);
  // Only the kept interface stays open.
  EXPECT_EQ(bus.OpenHandleCount(MakeVirtualHidPath(kVid, kPid, 0, 1)), 0u);
  EXPECT_EQ(bus.OpenHandleCount(wanted), 1u);
}

TEST_F(HidPortTest, InterfaceTextMatchesInAnyLetterCase) {
  const std::string upper = "\\\\?\\HID#VID_1A2B&PID_3C01&MI_02#7&1#{X}";
  ASSERT_TRUE(bus.Plug(upper, kVid, kPid, device));
  EXPECT_EQ(port.FindDevice(kVid, kPid, &window, 2), 1);
  // Interface 1 is not on the bus, and the interface 2 still held from the search above must not
  // be returned in its place.
  EXPECT_EQ(port.FindDevice(kVid, kPid, &window, 1), 0);
}

TEST_F(HidPortTest, NothingMatchesWithoutTheIdentity) {
  PlugInterface(kPid, 2);
  // Each of these two searches changes one half of the identity by one and leaves the other half
  // right, so both halves have to be compared.
  EXPECT_EQ(port.FindDevice(kVid, 0x3C02, &window, -1), 0);
  EXPECT_EQ(port.FindDevice(0x1A2C, kPid, &window, 2), 0);
  EXPECT_FALSE(port.HoldsDevice());
  // A search that keeps nothing must not leave the window registered for notifications.
  EXPECT_EQ(bus.RegistrationCount(), 0u);
}

TEST_F(HidPortTest, PathLongerThanTheBufferIsPassedOverNotCut) {
  const std::string base = MakeVirtualHidPath(kVid, kPid, 2, 1);
  // One character over the limit, while the next path is exactly at it. Both start with the same
  // base, and the long one is plugged first, so the search meets it before the path that fits.
  const std::string tooLong = base + std::string(CHidPort::kMaxPathLength + 1 - base.size(), 'x');
  const std::string fits = base + std::string(CHidPort::kMaxPathLength - base.size(), 'y');
  ASSERT_TRUE(bus.Plug(tooLong, kVid, kPid, device));
  ASSERT_TRUE(bus.Plug(fits, kVid, kPid, device));
  ASSERT_EQ(port.FindDevice(kVid, kPid, &window, 2), 1);
  EXPECT_EQ(port.IsOpenDevicePath(fits.c_str()), 1);
  EXPECT_EQ(port.IsOpenDevicePath(tooLong.c_str()), 0);
}

TEST_F(HidPortTest, SearchReleasesThePreviousDeviceEvenWhenItFindsNothing) {
  const std::string path = PlugInterface(kPid, 2);
  ASSERT_EQ(port.FindDevice(kVid, kPid, &window, 2), 1);
  EXPECT_EQ(bus.RegistrationCount(), 1u);
  // No such product is plugged, so the search fails, yet the device kept before it is let go: both
  // the registration and the handle drop to zero.
  EXPECT_EQ(port.FindDevice(kVid, 0x3CFF, &window, -1), 0);
  EXPECT_EQ(bus.RegistrationCount(), 0u);
  EXPECT_EQ(bus.OpenHandleCount(path), 0u);
  // The last kept path outlives the device.
  EXPECT_EQ(port.IsOpenDevicePath(path.c_str()), 1);
}

TEST_F(HidPortTest, CloseTwiceUnregistersOnce) {
  PlugInterface(kPid, 2);
  // With this one the count is 2 while the port holds its device. The first close brings it to 1
  // and the second must leave it there, or the port would have given up a registration that is not
  // its own.
  void* other = bus.RegisterNotifications(&window);  // someone else's registration
  ASSERT_EQ(port.FindDevice(kVid, kPid, &window, 2), 1);
  EXPECT_EQ(bus.RegistrationCount(), 2u);
  port.CloseDevice();
  port.CloseDevice();
  EXPECT_EQ(bus.RegistrationCount(), 1u);
  bus.UnregisterNotifications(other);
}

TEST_F(HidPortTest, WriteReportsSplitsIntoReportsFilledWithFF) {
  PlugInterface(kPid, 2);
  ASSERT_EQ(port.FindDevice(kVid, kPid, &window, 2), 1);
  // More bytes than the longest case sends, with values from 1 to 200. Neither 0 nor 0xFF occurs
  // among them, so filler cannot be mistaken for data, and a read past the given length would show
  // up as a data value.
  std::vector<uint8_t> bytes(200);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i + 1);
  }
  struct Case {
    int length;
    size_t reports;
  } cases[] = {{0, 0}, {-5, 0}, {1, 1}, {64, 1}, {65, 2}, {128, 2}, {129, 3}};
  for (const Case& c : cases) {
    // The device adds up reports across calls, so each case starts from an empty list.
    device->reports.clear();
    port.WriteReports(bytes.data(), c.length);
    ASSERT_EQ(device->reports.size(), c.reports) << c.length;
    for (size_t r = 0; r < c.reports; ++r) {
      const std::vector<uint8_t>& report = device->reports[r];
      ASSERT_EQ(report.size(), kHidReportSize);
      EXPECT_EQ(report[0], 0) << "report ID";
      for (size_t i = 1; i < kHidReportSize; ++i) {
        // Each report carries 64 data bytes after its ID. With length 129, byte 1 of report 2 has
        // index 2 * 64 + 0 = 128, the last data byte, and byte 2 has index 129, which must be
        // filler.
        const size_t index = r * 64 + i - 1;
        const uint8_t expected =
            index < static_cast<size_t>(c.length) ? bytes[index] : uint8_t{0xFF};
        ASSERT_EQ(report[i], expected) << "length " << c.length << " report " << r << " byte " << i;
      }
    }
  }
}

TEST_F(HidPortTest, ClosedPortTouchesNoDeviceAndReadsReturnAtOnce) {
  PlugInterface(kPid, 2);
  uint8_t buffer[64] = {};
  const uint8_t bytes[3] = {1, 2, 3};
  // The interface is on the bus but no search has kept it, so none of the calls below may reach
  // it.
  port.WriteReports(bytes, 3);
  EXPECT_EQ(port.ReadReport(buffer), 0);
  port.RequestBootloaderMode();
  EXPECT_TRUE(device->reports.empty());
  EXPECT_TRUE(device->strings.empty());
}

TEST_F(HidPortTest, ReadReportHandsOverTheBodyOfAnInputReport) {
  const std::string path = PlugInterface(kPid, 2);
  ASSERT_EQ(port.FindDevice(kVid, kPid, &window, 2), 1);
  uint8_t report[kHidReportSize];
  for (size_t i = 0; i < kHidReportSize; ++i) {
    // The values run from 0x80 to 0xC0 without repeating, so a body shifted by one byte would not
    // compare equal. The ID place holds 0x80, and the caller's buffer must start with 0x81.
    report[i] = static_cast<uint8_t>(0x80 + i);
  }
  // Delivered before the read begins, so the report has to wait with the open interface until
  // ReadReport fetches it.
  ASSERT_TRUE(bus.DeliverInputReport(path, report));
  uint8_t buffer[64] = {};
  ASSERT_EQ(port.ReadReport(buffer), 64);
  EXPECT_TRUE(std::equal(buffer, buffer + 64, report + 1));
  EXPECT_EQ(port.ReadReport(buffer), 0);  // nothing more: times out
}

// The link thread's wait: without a time limit, with or without a device, a wake ends it, and
// a reader waiting without a device reads the device a search then keeps.
TEST_F(HidPortTest, ReaderWithoutLimitIsWokenWithOrWithoutADevice) {
  const std::string path = PlugInterface(kPid, 2);
  uint8_t buffer[64] = {};
  // All the readers write to the same buffer, so a new one is started only after the one before it
  // has ended.
  const auto readAsync = [&] {
    return std::async(std::launch::async, [&] { return port.ReadReport(buffer, -1); });
  };
  // The wait is bounded, and get() is called only once the result is there.
  const auto ends = [](std::future<int>& f) {
    return f.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  };

  auto noDevice = readAsync();
  // The reader's thread may not have entered ReadReport yet, so a wake that comes early has to be
  // kept for the read that follows.
  port.WakeReader();
  ASSERT_TRUE(ends(noDevice));
  EXPECT_EQ(noDevice.get(), 0);

  auto held = readAsync();
  // The search runs while the reader may already be waiting without a device. It may end that wait
  // with 0 or let the reader go on to the device.
  ASSERT_EQ(port.FindDevice(kVid, kPid, &window, 2), 1);
  uint8_t report[kHidReportSize] = {0, 0x42};
  ASSERT_TRUE(bus.DeliverInputReport(path, report));
  ASSERT_TRUE(ends(held));
  const int first = held.get();  // the device's report, or 0 when it came before the device
  if (first == 0) {
    // The first reader came back empty, so the report is still queued and a second read must fetch
    // it.
    auto next = readAsync();
    ASSERT_TRUE(ends(next));
    EXPECT_EQ(next.get(), 64);
  }
  // Whichever read got the report, its ID byte is gone and the data starts at index 0.
  EXPECT_EQ(buffer[0], 0x42);

  // The device is now held and its only report has been read, so nothing but the wake can end this
  // read.
  auto woken = readAsync();
  port.WakeReader();
  ASSERT_TRUE(ends(woken));
  EXPECT_EQ(woken.get(), 0);
}

TEST_F(HidPortTest, BootloaderRequestAsksForString200WithTwelveBytes) {
  PlugInterface(kPid, 2);
  ASSERT_EQ(port.FindDevice(kVid, kPid, &window, 2), 1);
  port.RequestBootloaderMode();
  // A single request, not one for each interface or a retry.
  ASSERT_EQ(device->strings.size(), 1u);
  EXPECT_EQ(device->strings[0].first, 200);
  EXPECT_EQ(device->strings[0].second, 12u);
}

TEST_F(HidPortTest, RemovalBroadcastIsRecognisedInAnotherLetterCase) {
  const std::string other = PlugInterface(kPid, 1);
  const std::string kept = PlugInterface(kPid, 2);
  ASSERT_EQ(port.FindDevice(kVid, kPid, &window, 2), 1);
  ASSERT_TRUE(bus.Unplug(kept));
  // Waiting first guarantees that the list is not empty when back() is called on it.
  ASSERT_TRUE(window.WaitForBroadcasts(1));
  const PostedBroadcast b = window.Broadcasts().back();
  EXPECT_EQ(b.eventType, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(b.deviceType, DBT_DEVTYP_DEVICEINTERFACE);
  std::string upper = b.path;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(port.IsOpenDevicePath(upper.c_str()), 1);
  // The two paths differ only in the interface number, so the comparison ignores letter case but
  // nothing else.
  EXPECT_EQ(port.IsOpenDevicePath(other.c_str()), 0);
  EXPECT_EQ(port.IsOpenDevicePath(nullptr), 0);
  // The removed device's I/O fails.
  uint8_t buffer[64];
  // The port has not been closed and still counts as holding the device, so the failure has to
  // come out as 0 rather than as stale data.
  EXPECT_EQ(port.ReadReport(buffer), 0);
}

TEST_F(HidPortTest, NoPathMatchesBeforeADeviceWasKept) {
  EXPECT_EQ(port.IsOpenDevicePath(nullptr), 0);
  EXPECT_EQ(port.IsOpenDevicePath(""), 0);
}
}  // namespace

namespace {
TEST_F(HidPortTest, APinnedPortFindsOnlyTheDeviceAtItsLocation) {
  // Two tablets show the same identity; only the location tells them apart.
  const std::string a = MakeVirtualHidPath(kVid, kPid, -1, 1);
  const std::string b = MakeVirtualHidPath(kVid, kPid, -1, 2);
  ASSERT_TRUE(bus.Plug(a, kVid, kPid, device, "1-2.1"));
  ASSERT_TRUE(bus.Plug(b, kVid, kPid, device, "1-2.3"));
  struct Case {
    const char* location;
    int found;
    const std::string* path;
  };
  // "1-2" is the beginning of both locations and still finds nothing, so locations are compared
  // whole.
  const Case cases[] = {{"", 1, &a}, {"1-2.1", 1, &a}, {"1-2.3", 1, &b}, {"1-2", 0, nullptr}};
  for (const Case& c : cases) {
    // The location is a setting of the port that the next search reads, so it has to be set before
    // FindDevice.
    port.SetLocation(c.location);
    EXPECT_EQ(port.FindDevice(kVid, kPid, &window, -1), c.found) << c.location;
    if (c.path != nullptr) {
      EXPECT_EQ(port.IsOpenDevicePath(c.path->c_str()), 1) << c.location;
    }
  }
  // The other tablet's interface is not opened while searching at a pinned location.
  port.SetLocation("1-2.3");
  // Starts the last search with nothing held, so the handle counts below are its result alone.
  port.CloseDevice();
  ASSERT_EQ(port.FindDevice(kVid, kPid, &window, -1), 1);
  EXPECT_EQ(bus.OpenHandleCount(a), 0u);
  EXPECT_EQ(bus.OpenHandleCount(b), 1u);
}

// A tablet asked to restart (or to start its firmware) leaves the bus a moment after it was
// kept; where it was stays known, for the notes and for awaiting its return there.
TEST_F(HidPortTest, TheKeptDevicesLocationOutlivesItsPresence) {
  const std::string a = MakeVirtualHidPath(kVid, kPid, -1, 1);
  ASSERT_TRUE(bus.Plug(a, kVid, kPid, device, "1-2.1"));
  EXPECT_EQ(port.OpenDeviceLocation(), "");
  ASSERT_EQ(port.FindDevice(kVid, kPid, &window, -1), 1);
  ASSERT_TRUE(bus.Unplug(a));
  EXPECT_EQ(bus.LocationOf(a), "");
  // The bus has already forgotten the interface, so the answer has to come from what the port
  // noted before the unplug.
  EXPECT_EQ(port.OpenDeviceLocation(), "1-2.1");
  // Closing gives up the device but not the noted location.
  port.CloseDevice();
  EXPECT_EQ(port.OpenDeviceLocation(), "1-2.1");
}

TEST(VirtualHidBusLocationTest, TellsTheLocationOfPresentInterfacesOnly) {
  VirtualHidBus bus;
  auto device = std::make_shared<StubDevice>();
  const std::string path = MakeVirtualHidPath(kVid, kPid, 2, 7);
  ASSERT_TRUE(bus.Plug(path, kVid, kPid, device, "sim-7"));
  EXPECT_EQ(bus.LocationOf(path), "sim-7");
  std::string upper = path;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Paths are looked up without regard to letter case, as the port does when it compares them.
  EXPECT_EQ(bus.LocationOf(upper), "sim-7");
  bus.Unplug(path);
  EXPECT_EQ(bus.LocationOf(path), "");
}
}  // namespace

namespace {
// Interfaces of the shapes a search meets: a keyboard (8-byte input, no output), a device
// with report IDs, one with 32-byte reports, and a bootloader (64 bytes both ways).
VirtualHidTraits Shape(size_t input, size_t output, bool reportIds, uint16_t release = 0) {
  // Only the report sizes and the release number are set; the other traits keep their defaults.
  VirtualHidTraits traits;
  traits.reports = {input, output, reportIds};
  traits.releaseNumber = release;
  return traits;
}

class BootloaderSearchTest : public HidPortTest {
 protected:
  // Uses one fixed identity for all shapes, so only the reports tell the interfaces apart in a
  // search.
  std::string PlugShaped(int mi, const VirtualHidTraits& traits, uint32_t instance = 1) {
    const std::string path = MakeVirtualHidPath(kVid, 0x3CFF, mi, instance);
    EXPECT_TRUE(bus.Plug(path, kVid, 0x3CFF, device, "", traits));
    return path;
  }
  void SetUp() override {
    // Set before the test body runs, so notes from its first search on are collected, in the order
    // they were given.
    port.SetNoteObserver([this](const std::string& note) { notes.push_back(note); });
  }
  std::vector<std::string> notes;
};

TEST_F(BootloaderSearchTest, OnlyAnInterfaceWhoseReportsCarryTheFramesIsTaken) {
  const std::string keyboard = PlugShaped(0, Shape(8, 0, false));
  const std::string withIds = PlugShaped(1, Shape(64, 64, true));
  const std::string narrow = PlugShaped(2, Shape(32, 32, false));
  // Plugged last, behind three interfaces that each fail differently: wrong sizes, the right sizes
  // but with report IDs, and 32 bytes both ways.
  const std::string loader = PlugShaped(3, Shape(64, 64, false, 0x0042));
  ASSERT_EQ(port.FindBootloader(kVid, 0x3CFF, &window, -1), 1);
  EXPECT_EQ(port.IsOpenDevicePath(loader.c_str()), 1);
  // The release number comes from the interface that was kept; the other shapes here have 0.
  EXPECT_EQ(port.ReleaseNumber(), 0x0042);
  // Each refused interface is named once with what its reports carry, and left closed.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_NE(notes[0].find(keyboard), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("input reports of 8 bytes and output reports of 0 bytes"),
            std::string::npos)
      << notes[0];
  EXPECT_NE(notes[1].find("with report IDs"), std::string::npos) << notes[1];
  EXPECT_NE(notes[2].find(narrow), std::string::npos) << notes[2];
  for (const std::string& path : {keyboard, withIds, narrow})
    EXPECT_EQ(bus.OpenHandleCount(path), 0u) << path;
  // A search again (the connection loop's next attempt) does not repeat the notes.
  ASSERT_EQ(port.FindBootloader(kVid, 0x3CFF, &window, -1), 1);
  // The refusals are remembered from one search to the next, so the three interfaces are passed
  // over again in silence.
  EXPECT_EQ(notes.size(), 3u);
}

TEST_F(BootloaderSearchTest, WithoutABootloaderShapeNothingIsTaken) {
  PlugShaped(0, Shape(8, 0, false));
  EXPECT_EQ(port.FindBootloader(kVid, 0x3CFF, &window, -1), 0);
  EXPECT_FALSE(port.HoldsDevice());
  // The normal-mode search asks nothing of the reports: the request needs none.
  EXPECT_EQ(port.FindDevice(kVid, 0x3CFF, &window, -1), 1);
}

TEST_F(BootloaderSearchTest, ASearchOpensOnlyTheInterfacesOfTheIdentity) {
  const std::string other = MakeVirtualHidPath(0x046D, 0xC52B, 0, 1);
  ASSERT_TRUE(bus.Plug(other, 0x046D, 0xC52B, device));
  const std::string otherProduct = PlugInterface(kPid, 0);
  const std::string loader = PlugShaped(-1, Shape(64, 64, false));
  ASSERT_EQ(port.FindBootloader(kVid, 0x3CFF, &window, -1), 1);
  // Neither a different vendor nor a different product of the same vendor is opened, so the
  // identity has to be settled before opening.
  EXPECT_EQ(bus.OpenCount(other), 0u);
  EXPECT_EQ(bus.OpenCount(otherProduct), 0u);
  EXPECT_EQ(bus.OpenCount(loader), 1u);
}

TEST_F(BootloaderSearchTest, TheFirstPresentIdentityIsOneABootloaderCanShow) {
  // A keyboard shows the first identity, a bootloader the second: the listing judges the
  // keyboard as the search does, once, and the held device stays as it was.
  const std::string keyboard = PlugShaped(0, Shape(8, 0, false));
  const std::string loader = MakeVirtualHidPath(kVid, 0x3CFE, -1, 2);
  ASSERT_TRUE(bus.Plug(loader, kVid, 0x3CFE, device, "", Shape(64, 64, false)));
  // Each entry holds vendor, product and interface number, with -1 for any interface. The order
  // matters, as the result is an index into this list.
  const std::vector<CHidPort::Identity> identities = {{kVid, 0x3CFF, -1}, {kVid, 0x3CFE, -1}};
  // Index 0 is present on the bus, but only as a keyboard, so the answer is 1.
  EXPECT_EQ(port.FirstPresentIdentity(identities), 1);
  // Asking again must give the same answer without a second note about the keyboard.
  EXPECT_EQ(port.FirstPresentIdentity(identities), 1);
  EXPECT_FALSE(port.HoldsDevice());
  EXPECT_EQ(bus.OpenHandleCount(keyboard), 0u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find(keyboard), std::string::npos) << notes[0];
  EXPECT_EQ(port.DeviceTrouble().refusedBootloaders.size(), 1u);
  // The device kept tells which identities it shows.
  ASSERT_EQ(port.FindBootloader(kVid, 0x3CFE, &window, -1), 1);
  EXPECT_TRUE(port.KeptDeviceShows(identities[1]));
  EXPECT_FALSE(port.KeptDeviceShows(identities[0]));
}

TEST_F(BootloaderSearchTest, ARefusedWriteIsToldOnceWithTheSystemsReason) {
  const std::string keyboard = PlugShaped(0, Shape(8, 0, false));
  // The plain search keeps the keyboard although it has no output report, which is what lets the
  // writes below fail.
  ASSERT_EQ(port.FindDevice(kVid, 0x3CFF, &window, -1), 1);
  const uint8_t frame[70] = {1, 2, 3};
  port.WriteReports(frame, sizeof frame);  // two reports, both refused
  port.WriteReports(frame, sizeof frame);
  ASSERT_EQ(notes.size(), 1u);
  // The note has to name the path as well as the reason, as several interfaces may share one
  // identity.
  EXPECT_NE(notes[0].find("could not be written to " + keyboard), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("no output report"), std::string::npos) << notes[0];
  // The next device kept is told about again.
  ASSERT_EQ(port.FindDevice(kVid, 0x3CFF, &window, -1), 1);
  port.WriteReports(frame, sizeof frame);
  // Keeping a device again, even the same one, clears the mark that its failure was already told,
  // so the third failing send adds a second note.
  EXPECT_EQ(notes.size(), 2u);
}
}  // namespace
