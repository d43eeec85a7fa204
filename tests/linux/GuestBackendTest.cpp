// The Linux HID backend on a real kernel USB stack: run inside the qemu guest with the
// simulated tablet served over usbredir in normal mode (guest/run-guest-test.sh, scenario
// "probe"). Covers enumeration and the interface number, the bootloader request through
// libusb, the removal broadcast from the udev monitor, and a frame exchange over hidraw.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/Frame.h"
#include "link/HidPort.h"
#include "link/WindowTarget.h"
#include "link/hid/linux/LinuxHidBackend.h"

namespace {
constexpr int kVid = 0x1A2B;
constexpr int kNormalPid = 0x3C01;
constexpr int kBootPid = 0x3CFF;
constexpr auto kWait = std::chrono::seconds(20);

class RecordingWindow final : public IWindowTarget {
 public:
  void PostWindowMessage(uint32_t, uintptr_t, const uint8_t*, size_t) override {}
  void PostDeviceBroadcast(uint32_t eventType, uint32_t deviceType,
                           const std::string& path) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_removals.push_back({eventType, deviceType, path});
    m_changed.notify_all();
  }
  struct Broadcast {
    uint32_t eventType;
    uint32_t deviceType;
    std::string path;
  };
  bool WaitForRemovalOf(const CHidPort& port, std::chrono::seconds timeout, Broadcast* seen) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
      for (const Broadcast& b : m_removals) {
        if (port.IsOpenDevicePath(b.path.c_str())) {
          *seen = b;
          return true;
        }
      }
      return false;
    });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Broadcast> m_removals;
};

bool FindWithin(CHidPort& port, int pid, IWindowTarget* window, int mi,
                std::chrono::seconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (port.FindDevice(kVid, pid, window, mi))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

TEST(GuestBackend, FindsTheDataInterfaceRequestsBootloaderAndExchangesAFrame) {
  LinuxHidBackend backend;
  ASSERT_TRUE(backend.Available());
  CHidPort port(backend);
  RecordingWindow window;

  // Normal mode: three hidraw nodes of one device; only interface 2 matches mi 2.
  ASSERT_TRUE(FindWithin(port, kNormalPid, &window, 2, kWait));
  std::string dataPath;
  int matchingMi2 = 0;
  for (const std::string& path : backend.EnumerateInterfaces()) {
    if (backend.InterfaceMatches(path, 2)) {
      ++matchingMi2;
      dataPath = path;
    }
  }
  EXPECT_EQ(matchingMi2, 1);
  EXPECT_EQ(port.IsOpenDevicePath(dataPath.c_str()), 1);
  EXPECT_EQ(port.FindDevice(kVid, kNormalPid, &window, 7), 0);  // no such interface
  ASSERT_EQ(port.FindDevice(kVid, kNormalPid, &window, 2), 1);

  // String 200 restarts the tablet: the held node goes away and the bootloader appears.
  port.RequestBootloaderMode();
  RecordingWindow::Broadcast removal;
  ASSERT_TRUE(window.WaitForRemovalOf(port, kWait, &removal));
  EXPECT_EQ(removal.eventType, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(removal.deviceType, static_cast<uint32_t>(DBT_DEVTYP_DEVICEINTERFACE));
  port.CloseDevice();
  ASSERT_TRUE(FindWithin(port, kBootPid, &window, -1, kWait));

  // READ_BOOT_INFO over hidraw: the reply frame carries command 1 and two info bytes.
  uint8_t payload[frame::kPayloadBufferSize] = {READ_BOOT_INFO};
  uint8_t out[frame::kTxBufferSize];
  const size_t n = EncodeFrame(payload, 1, sizeof payload, out, sizeof out);
  ASSERT_GT(n, 0u);
  port.WriteReports(out, static_cast<int>(n));
  FrameReceiver receiver;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  uint8_t body[64];
  while (!receiver.m_replyComplete && std::chrono::steady_clock::now() < end) {
    if (port.ReadReport(body) == 64)
      ParseReceivedBytes(receiver, body, 64);
  }
  ASSERT_TRUE(receiver.m_replyComplete);
  EXPECT_EQ(receiver.m_rxBuffer[0], READ_BOOT_INFO);
  EXPECT_EQ(receiver.m_rxIndex, 5);  // command, two info bytes, CRC

  // A read without a time limit on the silent node ends when woken from another thread.
  std::thread reader([&] { EXPECT_EQ(port.ReadReport(body, -1), 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  port.WakeReader();
  reader.join();
  port.CloseDevice();
}

TEST(GuestBackend, ANodeWithoutPermissionIsReportedByNameOnceItIsUsed) {
  LinuxHidBackend rootBackend;
  const std::vector<std::string> paths = rootBackend.EnumerateInterfaces();
  ASSERT_FALSE(paths.empty());
  const std::string node = paths.front();  // root-only (0600) without the udev rule

  int errPipe[2];
  ASSERT_EQ(pipe(errPipe), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(errPipe[1], STDERR_FILENO);
    close(errPipe[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0)
      _exit(10);
    LinuxHidBackend backend;
    std::unique_ptr<IHidDevice> device = backend.Open(node);
    if (!device)
      _exit(11);
    uint16_t vid = 0, pid = 0;
    // The identity still reads (from sysfs); nothing is reported until the node is used.
    if (!device->GetAttributes(&vid, &pid) || vid != kVid)
      _exit(12);
    if (!backend.DeniedPaths().empty())
      _exit(13);
    uint8_t report[kHidReportSize] = {};
    const bool wrote = device->WriteReport(report);
    const bool read = device->ReadReport(report, 10);
    _exit(!wrote && !read && backend.DeniedPaths().count(node) == 1 ? 0 : 14);
  }
  close(errPipe[1]);
  std::string err;
  char buffer[256];
  ssize_t n;
  while ((n = read(errPipe[0], buffer, sizeof buffer)) > 0)
    err.append(buffer, n);
  close(errPipe[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(err.find("permission denied on " + node), std::string::npos) << err;
  EXPECT_EQ(err.find("permission denied"), err.rfind("permission denied")) << err;
}
}  // namespace
