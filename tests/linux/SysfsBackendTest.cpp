// The Linux backend's sysfs side on a umockdev testbed (run under umockdev-wrapper): the USB
// interface number and bus address of hidraw nodes, the interface test built on them, the
// removal broadcasts from the udev monitor, and nodes that udevd has not set up yet or that
// this user may not open.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <libudev.h>
#include <pwd.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/HidPort.h"
#include "link/WindowTarget.h"
#include "link/hid/linux/DeniedNodeNote.h"
#include "link/hid/linux/HidrawRemovalMonitor.h"
#include "link/hid/linux/HidrawSysfs.h"
#include "link/hid/linux/LinuxHidBackend.h"
#include "link/hid/linux/UdevProgress.h"

namespace {
// Gives each test a fresh mock device tree and a udev context that reads it. Tests add devices
// first, then query them either through m_udev or through a LinuxHidBackend or
// HidrawRemovalMonitor. The preloaded umockdev library redirects /sys and /dev to the tree, so the
// code under test uses its normal paths and no USB hardware is needed.
class Testbed : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without the preload library the same lookups would read the host's real /sys and /dev.
    // Skipping here keeps the test body from running, but gtest still calls TearDown.
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "libumockdev-preload")) {
      GTEST_SKIP() << "needs umockdev-wrapper";
    }
    // The testbed comes before the udev context because creating it sets up the root that the
    // preload library redirects to.
    m_bed = umockdev_testbed_new();
    m_udev = udev_new();
  }
  void TearDown() override {
    // Both pointers are still null when SetUp skipped, hence the checks.
    if (m_udev)
      udev_unref(m_udev);
    if (m_bed)
      g_object_unref(m_bed);
  }

  // A USB device at bus/address with `interfaces` HID interfaces, each with a hidraw node
  // hidraw<firstNode + i>. Returns the hidraw syspaths.
  std::vector<std::string> AddTablet(const char* name, const char* pid, int bus, int address,
                                     int interfaces, int firstNode) {
    // The testbed takes sysfs attribute values as text. These two are decimal, as the kernel
    // writes busnum and devnum.
    const std::string busText = std::to_string(bus);
    const std::string addressText = std::to_string(address);
    // The variable arguments are two lists, each ended by a nullptr: sysfs attributes first, then
    // uevent properties. DEVTYPE belongs to the second list. The call returns the new device's
    // syspath, which serves as the parent of the next level down.
    gchar* usb =
        umockdev_testbed_add_device(m_bed, "usb", name, nullptr, "idVendor", "1a2b", "idProduct",
                                    pid, "bcdDevice", "0102", "busnum", busText.c_str(), "devnum",
                                    addressText.c_str(), nullptr, "DEVTYPE", "usb_device", nullptr);
    std::vector<std::string> nodes;
    // Each round builds the chain interface, hid device, hidraw node under the one USB device, so
    // a lookup can climb from the node to its USB parents. With name "1-3", pid "3c01", firstNode
    // 0 and i = 2 it makes interface "1-3:1.2" with bInterfaceNumber "02", hid device
    // "0003:1A2B:3c01.2" and node hidraw2.
    for (int i = 0; i < interfaces; ++i) {
      const std::string ifName = std::string(name) + ":1." + std::to_string(i);
      char number[12];
      std::snprintf(number, sizeof number, "%02x", i);
      gchar* iface =
          umockdev_testbed_add_device(m_bed, "usb", ifName.c_str(), usb, "bInterfaceNumber", number,
                                      nullptr, "DEVTYPE", "usb_interface", nullptr);
      const std::string hidName = std::string("0003:1A2B:") + pid + "." + std::to_string(i);
      // HID_ID pads vendor and product to eight hex digits, so a four-digit pid such as "3c01"
      // becomes "00003c01". A pid of another length would break the format.
      const std::string hidId = std::string("0003:00001A2B:0000") + pid;
      gchar* hid = umockdev_testbed_add_device(m_bed, "hid", hidName.c_str(), iface, nullptr,
                                               "HID_ID", hidId.c_str(), nullptr);
      const std::string node = "hidraw" + std::to_string(firstNode + i);
      gchar* raw = umockdev_testbed_add_device(m_bed, "hidraw", node.c_str(), hid, nullptr,
                                               "DEVNAME", ("/dev/" + node).c_str(), nullptr);
      // The vector stores its own copy of the syspath, so the GLib string can be freed on the next
      // line. Freeing these strings does not remove the devices, which stay in the testbed.
      nodes.push_back(raw);
      g_free(raw);
      g_free(hid);
      g_free(iface);
    }
    g_free(usb);
    return nodes;
  }

  // The device node /dev/<name> with `mode` (the testbed makes none of its own).
  void AddNodeFile(const std::string& name, mode_t mode) {
    // The file is created by its full path below the testbed's root. The chmod further down names
    // it as /dev/<name> and relies on the preload library to reach the same file.
    const std::string dev = std::string(umockdev_testbed_get_root_dir(m_bed)) + "/dev";
    ::mkdir(dev.c_str(), 0755);
    const int fd = ::open((dev + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    // A failed ASSERT in this helper returns from the helper only. The calling test is marked
    // failed but carries on.
    ASSERT_GE(fd, 0);
    ::close(fd);
    // The mode is set separately because the one given to open() is reduced by the umask: under
    // 022, a requested 0660 would come out as 0640.
    ASSERT_EQ(::chmod(("/dev/" + name).c_str(), mode), 0);
  }

  // Both are owned by the fixture and released in TearDown.
  UMockdevTestbed* m_bed = nullptr;
  udev* m_udev = nullptr;
};

TEST_F(Testbed, HidrawNodesMapToTheirUsbInterfaceAndBusAddress) {
  // Nodes start at hidraw0, so the node number and the interface number are the same in the loop
  // below.
  AddTablet("1-3", "3c01", 1, 7, 3, 0);
  for (int i = 0; i < 3; ++i) {
    HidrawUsbInfo info;
    ASSERT_TRUE(LookUpHidrawUsb(m_udev, "/dev/hidraw" + std::to_string(i), &info));
    EXPECT_EQ(info.interfaceNumber, i);
    EXPECT_EQ(info.busNumber, 1);
    EXPECT_EQ(info.deviceAddress, 7);
    EXPECT_EQ(info.vendorId, 0x1A2B);
    EXPECT_EQ(info.productId, 0x3C01);
    EXPECT_EQ(info.releaseNumber, 0x0102);  // bcdDevice, read as hexadecimal
    EXPECT_EQ(info.location, "1-3");
  }
  HidrawUsbInfo missing;
  EXPECT_FALSE(LookUpHidrawUsb(m_udev, "/dev/hidraw9", &missing));
  // After a failed lookup the interface number is -1, so it cannot be mistaken for interface 0.
  EXPECT_EQ(missing.interfaceNumber, -1);
  EXPECT_FALSE(LookUpHidrawUsb(m_udev, "", &missing));
}

TEST_F(Testbed, EveryInterfaceOfATabletTellsItsUsbPortPath) {
  // Two tablets behind a hub; the bootloader of one comes back at the same port.
  AddTablet("1-2.1", "3c01", 1, 7, 3, 0);
  // The first tablet takes hidraw0 to hidraw2, so this one starts at hidraw3.
  AddTablet("1-2.3", "3cff", 1, 9, 1, 3);
  LinuxHidBackend backend;
  // Indexed by node number: the three interfaces of the first tablet share one location, and
  // hidraw3 has that of the second.
  const char* expected[] = {"1-2.1", "1-2.1", "1-2.1", "1-2.3"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(backend.LocationOf("/dev/hidraw" + std::to_string(i)), expected[i]) << i;
  }
  // An absent node gives an empty location rather than an error.
  EXPECT_EQ(backend.LocationOf("/dev/hidraw9"), "");
}

TEST_F(Testbed, InterfaceNumbersAboveNineAreReadAsHexadecimal) {
  // sysfs writes bInterfaceNumber as two hex digits: interface 16 is "10".
  gchar* usb = umockdev_testbed_add_device(m_bed, "usb", "2-1", nullptr, "idVendor", "1a2b",
                                           "idProduct", "3c02", "busnum", "2", "devnum", "3",
                                           nullptr, "DEVTYPE", "usb_device", nullptr);
  // The device name carries the number in decimal (1.16) and the attribute in hex ("10"). Reading
  // the attribute as decimal would give 10 and fail the check below.
  gchar* iface = umockdev_testbed_add_device(m_bed, "usb", "2-1:1.16", usb, "bInterfaceNumber",
                                             "10", nullptr, "DEVTYPE", "usb_interface", nullptr);
  gchar* hid =
      umockdev_testbed_add_device(m_bed, "hid", "0003:1A2B:3C02.0010", iface, nullptr, nullptr);
  gchar* raw = umockdev_testbed_add_device(m_bed, "hidraw", "hidraw5", hid, nullptr, "DEVNAME",
                                           "/dev/hidraw5", nullptr);
  HidrawUsbInfo info;
  ASSERT_TRUE(LookUpHidrawUsb(m_udev, "/dev/hidraw5", &info));
  EXPECT_EQ(info.interfaceNumber, 16);
  for (gchar* p : {usb, iface, hid, raw})
    g_free(p);
}

TEST_F(Testbed, InterfaceTestUsesTheUsbInterfaceNotThePath) {
  AddTablet("1-3", "3c01", 1, 7, 3, 0);
  // A HID device that is not on USB (e.g. on I2C) has no interface number.
  gchar* hid =
      umockdev_testbed_add_device(m_bed, "hid", "0018:1A2B:0001.0009", nullptr, nullptr, nullptr);
  gchar* raw = umockdev_testbed_add_device(m_bed, "hidraw", "hidraw8", hid, nullptr, "DEVNAME",
                                           "/dev/hidraw8", nullptr);
  LinuxHidBackend backend;
  struct Case {
    const char* path;
    int interfaceNumber;
    bool matches;
  };
  // A wanted number of -1 accepts a node whatever its interface, even hidraw8, which has none.
  // Asking for 0 must still reject hidraw8: a missing interface number is not interface 0.
  const Case cases[] = {
      {"/dev/hidraw2", 2, true},  {"/dev/hidraw1", 2, false}, {"/dev/hidraw0", 0, true},
      {"/dev/hidraw2", -1, true}, {"/dev/hidraw8", 0, false}, {"/dev/hidraw8", -1, true},
      {"/dev/hidraw7", 2, false},  // not present
  };
  for (const Case& c : cases) {
    EXPECT_EQ(backend.InterfaceMatches(c.path, c.interfaceNumber), c.matches)
        << c.path << " mi " << c.interfaceNumber;
  }
  g_free(hid);
  g_free(raw);
}

TEST_F(Testbed, ListingReadsIdentityAndReleaseFromSysfs) {
  AddTablet("1-2.1", "3c01", 1, 7, 2, 0);
  AddTablet("1-2.3", "3cff", 1, 9, 1, 2);
  // A hid device whose uevent has gone: what a node whose tablet leaves while it is listed
  // looks like (the listing must pass over it, not fail or crash).
  gchar* gone = umockdev_testbed_add_device(m_bed, "hid", "0003:1A2B:3C01.0007", nullptr, nullptr,
                                            "HID_ID", "0003:00001A2B:00003C01", nullptr);
  // The returned syspath starts at /sys, so putting the testbed's root in front gives the real
  // file to delete.
  const std::string goneUevent =
      std::string(umockdev_testbed_get_root_dir(m_bed)) + gone + "/uevent";
  ASSERT_EQ(std::remove(goneUevent.c_str()), 0) << goneUevent;
  // The node below the damaged hid device still has its own uevent and DEVNAME, so the listing
  // comes across it and only then finds the parent's identity gone.
  gchar* goneRaw = umockdev_testbed_add_device(m_bed, "hidraw", "hidraw7", gone, nullptr, "DEVNAME",
                                               "/dev/hidraw7", nullptr);
  // Off USB: listed, with no release; a virtual (uhid) device is not listed.
  gchar* i2c = umockdev_testbed_add_device(m_bed, "hid", "0018:1A2B:0001.0008", nullptr, nullptr,
                                           "HID_ID", "0018:00001A2B:00000001", nullptr);
  gchar* i2cRaw = umockdev_testbed_add_device(m_bed, "hidraw", "hidraw8", i2c, nullptr, "DEVNAME",
                                              "/dev/hidraw8", nullptr);
  // This device has the same vendor and product as a tablet in normal mode. Its bus type, 0006 in
  // HID_ID, is what tells it apart.
  gchar* uhid = umockdev_testbed_add_device(m_bed, "hid", "0006:1A2B:3C01.0009", nullptr, nullptr,
                                            "HID_ID", "0006:00001A2B:00003C01", nullptr);
  gchar* uhidRaw = umockdev_testbed_add_device(m_bed, "hidraw", "hidraw9", uhid, nullptr, "DEVNAME",
                                               "/dev/hidraw9", nullptr);

  LinuxHidBackend backend;
  std::vector<std::string> listed;
  for (const HidInterfaceInfo& info : backend.ListInterfaces()) {
    char text[64];
    // Each entry is flattened to one line of path, vendor:product, release and identity flag, so
    // that the whole listing can be compared at once and a failure prints readably.
    std::snprintf(text, sizeof text, "%s %04x:%04x %04x %d", info.path.c_str(), info.vendorId,
                  info.productId, info.releaseNumber, info.identityKnown ? 1 : 0);
    listed.push_back(text);
  }
  std::sort(listed.begin(), listed.end());  // sysfs order is by device path
  // hidraw7 (uevent gone) and hidraw9 (virtual) are absent. hidraw8 is off USB, so its release is
  // 0000, yet its identity is known from HID_ID.
  const std::vector<std::string> expected = {
      "/dev/hidraw0 1a2b:3c01 0102 1", "/dev/hidraw1 1a2b:3c01 0102 1",
      "/dev/hidraw2 1a2b:3cff 0102 1", "/dev/hidraw8 1a2b:0001 0000 1"};
  EXPECT_EQ(listed, expected);
  for (gchar* p : {gone, goneRaw, i2c, i2cRaw, uhid, uhidRaw})
    g_free(p);
}

// A plain TEST without the fixture: the parser works on text alone, so these cases also run
// without umockdev-wrapper.
TEST(HidIdText, OnlyTheKernelsFormIsRead) {
  struct Case {
    const char* text;
    bool read;
    unsigned bus;
    uint16_t vendorId;
    uint16_t productId;
  };
  // The fields are hexadecimal in either letter case, so "0018" is bus 0x18, or 24. The rejected
  // rows include input that a lenient parser would let through: cut to 16 bits, 00011A2B would
  // pass for vendor 1A2B, strtoul accepts a minus sign, and twenty hex digits overflow 64 bits.
  const Case cases[] = {
      {"0003:00001A2B:00003C01", true, 3, 0x1A2B, 0x3C01},
      {"0018:0000abcd:0000FFFF", true, 0x18, 0xABCD, 0xFFFF},
      {nullptr, false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"0003:00001A2B", false, 0, 0, 0},
      {"0003:00001A2B:00003C01:7", false, 0, 0, 0},
      {"0003:00011A2B:00003C01", false, 0, 0, 0},  // no 16-bit vendor ID
      {"0003:-1:00003C01", false, 0, 0, 0},
      {"0003:00001A2B:99999999999999999999", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    unsigned bus = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    EXPECT_EQ(ParseHidId(c.text, &bus, &vendorId, &productId), c.read)
        << (c.text ? c.text : "null");
    // The outputs are compared only after a successful parse. What a failed one leaves in them is
    // not pinned down here.
    if (c.read) {
      EXPECT_EQ(bus, c.bus);
      EXPECT_EQ(vendorId, c.vendorId);
      EXPECT_EQ(productId, c.productId);
    }
  }
}

// Records device broadcasts so that a test can wait for them and then compare them. The mutex
// guards m_seen because broadcasts may be posted from another thread than the test's.
class RecordingWindow final : public IWindowTarget {
 public:
  void PostWindowMessage(uint32_t, uintptr_t, const uint8_t*, size_t) override {}
  void PostDeviceBroadcast(uint32_t eventType, uint32_t deviceType,
                           const std::string& path) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Event type, device type and path are joined with slashes, so that a single string comparison
    // covers all three.
    m_seen.push_back(std::to_string(eventType) + "/" + std::to_string(deviceType) + "/" + path);
    m_changed.notify_all();
  }
  // Returns true once at least `count` broadcasts have come, or false after ten seconds. Extra
  // ones do not fail it, so tests also compare Seen().
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10),
                              [&] { return m_seen.size() >= count; });
  }
  // Returns a copy taken under the lock, which the caller can read while further broadcasts
  // arrive.
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_seen;
};

TEST_F(Testbed, RemovalOfAHidrawNodeReachesEveryRegisteredWindow) {
  const std::vector<std::string> nodes = AddTablet("1-3", "3c01", 1, 7, 3, 0);
  HidrawRemovalMonitor monitor("udev");
  RecordingWindow first, second, gone;
  ASSERT_TRUE(monitor.Add(&first));
  ASSERT_TRUE(monitor.Add(&second));
  ASSERT_TRUE(monitor.Add(&gone));
  // Removed before any event is sent, so this window must stay empty to the end.
  monitor.Remove(&gone);

  umockdev_testbed_uevent(m_bed, nodes[1].c_str(), "add");  // arrivals are passed over
  umockdev_testbed_uevent(m_bed, nodes[2].c_str(), "remove");
  ASSERT_TRUE(first.WaitFor(1));
  ASSERT_TRUE(second.WaitFor(1));
  // The event is sent for a syspath, but the broadcast names the device node. nodes[2] is hidraw2
  // because the numbering began at 0.
  const std::string expected = std::to_string(DBT_DEVICEREMOVECOMPLETE) + "/" +
                               std::to_string(DBT_DEVTYP_DEVICEINTERFACE) + "/" + "/dev/hidraw2";
  // The monitor hands events on in their order: an arrival wrongly forwarded would have
  // reached the windows before the removal that came after it.
  EXPECT_EQ(first.Seen(), std::vector<std::string>{expected});
  EXPECT_EQ(second.Seen(), std::vector<std::string>{expected});
  EXPECT_TRUE(gone.Seen().empty());
}

TEST_F(Testbed, AddedHidrawNodesReachTheArrivalWatchesOnly) {
  const std::vector<std::string> nodes = AddTablet("1-4", "3cff", 1, 8, 1, 3);
  HidrawRemovalMonitor monitor("udev");
  RecordingWindow window;
  ASSERT_TRUE(monitor.Add(&window));
  std::mutex mutex;
  std::condition_variable changed;
  int arrivals = 0;
  int unwatched = 0;
  // The callback may run on another thread, so it changes the counter under the mutex that the
  // wait below uses. It captures locals by reference and therefore has to be unregistered before
  // they go out of scope.
  const uint64_t watch = monitor.AddArrivalWatch([&] {
    std::lock_guard<std::mutex> lock(mutex);
    ++arrivals;
    changed.notify_all();
  });
  const uint64_t removed = monitor.AddArrivalWatch([&] { ++unwatched; });
  // An id of 0 means that no watch was set up.
  ASSERT_NE(watch, 0u);
  ASSERT_NE(removed, 0u);
  monitor.RemoveArrivalWatch(removed);

  // A uevent only announces a change and leaves the device in the testbed, so the same node can be
  // reported as removed and then as added. With the removal sent first, a watch that wrongly fired
  // for it would push the count past 1.
  umockdev_testbed_uevent(m_bed, nodes[0].c_str(), "remove");
  umockdev_testbed_uevent(m_bed, nodes[0].c_str(), "add");
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return arrivals > 0; }));
  }
  ASSERT_TRUE(window.WaitFor(1));
  // Unwatched before the mutex is taken: the callback locks the same mutex, so a removal that
  // waited for a running callback could not finish while this thread held it.
  monitor.RemoveArrivalWatch(watch);
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(arrivals, 1);
  EXPECT_EQ(unwatched, 0);
  EXPECT_EQ(window.Seen().size(), 1u);  // the removal; the arrival is not a window's
}

// udevd as a test tells it: whether it runs, and when it set up which node (by device node).
class FakeUdevProgress final : public IUdevProgress {
 public:
  FakeUdevProgress(bool runs, std::map<std::string, int64_t> sinceSetUp)
      : m_runs(runs), m_sinceSetUp(std::move(sinceSetUp)) {}
  bool UdevdRuns() const override { return m_runs; }
  // Returns the microseconds given for the device's node, or -1 if the map has no entry for it,
  // which stands for a node udevd has not set up.
  int64_t SinceSetUp(udev_device* device) const override {
    const char* node = udev_device_get_devnode(device);
    // A device may have no node, and building the map's string key from a null pointer would be
    // undefined behaviour.
    const auto found = node ? m_sinceSetUp.find(node) : m_sinceSetUp.end();
    return found == m_sinceSetUp.end() ? -1 : found->second;
  }

 private:
  bool m_runs;
  std::map<std::string, int64_t> m_sinceSetUp;
};

// Opens nothing but /dev/null for an allowed node; the others fail as the kernel would.
int OpenAs(bool allowed, const char*) {
  // Opening /dev/null yields a real descriptor that can be used and closed like that of a device,
  // without any hidraw hardware.
  if (allowed)
    return ::open("/dev/null", O_RDWR | O_CLOEXEC);
  // Set as a refused open() would leave it, so that the caller can tell a lack of permission from
  // other failures.
  errno = EACCES;
  return -1;
}

TEST_F(Testbed, ABootloaderNodeIsTakenOnlyOnceUdevdIsDoneWithItAndThisUserMayOpenIt) {
  AddTablet("1-3", "3cff", 1, 7, 1, 0);
  // The file supplies the owner, group and mode quoted in the note. Whether it opens is decided by
  // OpenAs, not by this mode, so the outcome is the same when the test runs as root.
  AddNodeFile("hidraw0", 0600);
  constexpr int64_t kAMoment = 300 * 1000;  // microseconds
  // The two times, 0.3 and 60 seconds, lie on either side of the point where the backend stops
  // expecting access to be granted.
  constexpr int64_t kLongAgo = 60 * 1000 * 1000;
  // The outcomes differ in what can be observed. kNotListed is missing from the listing, kNotYet
  // is listed but passed over in silence, kDenied is listed and reported once, and kTaken is
  // listed and opened.
  enum class Seen { kNotListed, kNotYet, kDenied, kTaken };
  struct Case {
    const char* what;
    bool udevdRuns;
    int64_t sinceSetUp;  // -1: not set up
    bool mayOpen;
    Seen seen;
  };
  // While udevd runs, a node it has not set up is left out even if it would open. Without udevd
  // there is nothing to wait for, so the result of the open decides at once.
  const Case cases[] = {
      {"udevd has not set the node up", true, -1, false, Seen::kNotListed},
      {"udevd has not set up a node that opens", true, -1, true, Seen::kNotListed},
      {"udevd set it up a moment ago, access may follow", true, kAMoment, false, Seen::kNotYet},
      {"udevd set it up long ago", true, kLongAgo, false, Seen::kDenied},
      {"udevd set it up, access granted", true, kAMoment, true, Seen::kTaken},
      {"no udevd: nothing will change", false, -1, false, Seen::kDenied},
      {"no udevd, the node opens", false, -1, true, Seen::kTaken},
  };
  passwd* user = getpwuid(geteuid());
  group* userGroup = getgrgid(getegid());
  ASSERT_TRUE(user && userGroup);
  // Copied into a string here, because getpwuid and getgrgid return storage that later calls may
  // overwrite.
  const std::string stat =
      std::string("owner ") + user->pw_name + ", group " + userGroup->gr_name + ", mode 0600";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, int64_t> since;
    // For -1 the map stays empty, and FakeUdevProgress then answers -1 by itself.
    if (c.sinceSetUp >= 0)
      since["/dev/hidraw0"] = c.sinceSetUp;
    const bool mayOpen = c.mayOpen;
    // A new backend and port for each case, so that denied paths and notes already given do not
    // carry over. The opener captures its flag by value and so does not depend on the loop's
    // variables.
    LinuxHidBackend backend(std::make_unique<FakeUdevProgress>(c.udevdRuns, since),
                            [mayOpen](const char* path) { return OpenAs(mayOpen, path); });
    CHidPort port(backend);
    std::vector<std::string> notes;
    port.SetNoteObserver([&](const std::string& note) { notes.push_back(note); });

    // A denied or not yet accessible node is still listed. Only a node that udevd has yet to set
    // up is hidden.
    EXPECT_EQ(backend.ListInterfaces().size(), c.seen == Seen::kNotListed ? 0u : 1u);
    EXPECT_EQ(port.FindBootloader(0x1A2B, 0x3CFF, nullptr, -1), c.seen == Seen::kTaken ? 1 : 0);
    if (c.seen == Seen::kDenied) {
      ASSERT_EQ(notes.size(), 1u);
      // rfind with position 0 matches only at the start, so this is a prefix check. The text after
      // the last colon is left open, apart from the rule file's name checked next.
      EXPECT_EQ(notes[0].rfind("not taken as the bootloader: permission denied on /dev/hidraw0 "
                               "(USB 1a2b:3cff at 1-3; " +
                                   stat + "): ",
                               0),
                0u)
          << notes[0];
      EXPECT_NE(notes[0].find("70-varn-bootloader.rules"), std::string::npos) << notes[0];
      EXPECT_EQ(backend.DeniedPaths(), std::set<std::string>{"/dev/hidraw0"});
      // Told once however often the search comes back to it.
      EXPECT_EQ(port.FindBootloader(0x1A2B, 0x3CFF, nullptr, -1), 0);
      EXPECT_EQ(notes.size(), 1u);
    } else {
      // notes.front() is evaluated only when the check fails, and then there is at least one note.
      EXPECT_TRUE(notes.empty()) << notes.front();
      EXPECT_TRUE(backend.DeniedPaths().empty());
    }
    port.CloseDevice();
  }
}

TEST_F(Testbed, ANodeOfTheAccessGroupTellsAUserOutsideItToJoinIt) {
  AddTablet("1-4", "3cff", 1, 8, 1, 0);
  // Mode 0660 lets the group read and write, so membership of the group is enough to gain access.
  AddNodeFile("hidraw0", 0660);
  HidrawUsbInfo usb;
  ASSERT_TRUE(LookUpHidrawUsb(m_udev, "/dev/hidraw0", &usb));
  group* nodeGroup = getgrgid(getegid());  // the testbed's node is this process's group's
  ASSERT_TRUE(nodeGroup);
  // Copied before DeniedNodeNote runs, since a further getgrgid call may overwrite the entry.
  const std::string name = nodeGroup->gr_name;
  // The last argument names the group that is meant to have access. It equals the node's own group
  // here, so the advice is to join it.
  const std::string join = DeniedNodeNote("/dev/hidraw0", usb, name);
  EXPECT_NE(join.find("group " + name + ", mode 0660): this user is not in group " + name),
            std::string::npos)
      << join;
  EXPECT_NE(join.find("usermod -aG " + name), std::string::npos) << join;
  // A node the rule has not given to the group: the rule is what is missing.
  const std::string rule = DeniedNodeNote("/dev/hidraw0", usb, name + "-other");
  EXPECT_NE(rule.find("70-varn-bootloader.rules has not given this user access"), std::string::npos)
      << rule;
}
}  // namespace
