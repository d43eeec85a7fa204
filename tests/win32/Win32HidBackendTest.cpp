// The Windows HID backend on the system it runs on (wine in the test run): HID.DLL loads, the
// SetupAPI enumeration works, a search for an absent tablet ends cleanly, and nothing leaks.
#include <gtest/gtest.h>

#include <string>

#include "link/HidPort.h"
#include "link/WindowTarget.h"
#include "link/hid/PlatformBackend.h"
#include "link/hid/win32/Win32HidBackend.h"

#include <windows.h>

#include <dbt.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
// Identities no HID device carries.
constexpr int kAbsentVid = 0x7A11;
constexpr int kAbsentPid = 0x0E5C;

DWORD HandleCount() {
  DWORD count = 0;
  EXPECT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &count));
  return count;
}

// A hidden top-level window as the receiver of device broadcasts.
class HiddenWindowTarget final : public IWindowTarget {
 public:
  HiddenWindowTarget() {
    m_hwnd = CreateWindowExA(0, "STATIC", "vbl-notify", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  ~HiddenWindowTarget() override {
    if (m_hwnd != nullptr)
      DestroyWindow(m_hwnd);
  }
  void PostWindowMessage(uint32_t, uintptr_t, const uint8_t*, size_t) override {}
  void PostDeviceBroadcast(uint32_t, uint32_t, const std::string&) override {}
  void* NativeHandle() const override { return m_hwnd; }

 private:
  HWND m_hwnd = nullptr;
};

// A window layer without a handle of the system's, as the console program's; records the
// broadcasts handed to it.
class RecordingTarget final : public IWindowTarget {
 public:
  struct Broadcast {
    uint32_t eventType;
    uint32_t deviceType;
    std::string path;
  };
  void PostWindowMessage(uint32_t, uintptr_t, const uint8_t*, size_t) override {}
  void PostDeviceBroadcast(uint32_t eventType, uint32_t deviceType,
                           const std::string& path) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_seen.push_back({eventType, deviceType, path});
  }
  std::vector<Broadcast> Seen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Broadcast> m_seen;
};

// A device-interface broadcast record with its path, as the system sends it to a window
// registered with RegisterDeviceNotificationW (and, under wine 8, to one registered with the
// ANSI call too): the name in wide characters.
class InterfaceBroadcast {
 public:
  explicit InterfaceBroadcast(const std::string& path)
      : m_storage(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + 2 * path.size() + 8, 0) {
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(m_storage.data());
    record->dbcc_size = static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) +
                                           sizeof(wchar_t) * (path.size() + 1));
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    for (size_t i = 0; i < path.size(); ++i) {
      record->dbcc_name[i] = static_cast<wchar_t>(static_cast<unsigned char>(path[i]));
    }
  }
  LPARAM Param() { return reinterpret_cast<LPARAM>(m_storage.data()); }

 private:
  std::vector<DWORD> m_storage;  // DWORD-aligned, zeroed; more than enough room
};

TEST(Win32HidBackend, IsThePlatformBackendAndFindsHidDll) {
  std::unique_ptr<IHidBackend> backend = CreatePlatformHidBackend();
  ASSERT_NE(dynamic_cast<win32hid::Win32HidBackend*>(backend.get()), nullptr);
  EXPECT_TRUE(backend->Available());
}

TEST(Win32HidBackend, EnumerationListsOnlyUsablePaths) {
  win32hid::Win32HidBackend backend;
  for (const std::string& path : backend.EnumerateInterfaces()) {
    EXPECT_FALSE(path.empty());
    EXPECT_EQ(path.find('\0'), std::string::npos);
  }
}

// The listing reads each interface's identity from its hardware IDs without opening it: what it
// tells is what the interface tells when opened, and it lists what the enumeration finds.
TEST(Win32HidBackend, TheListingTellsTheIdentitiesTheInterfacesShowWhenOpened) {
  win32hid::Win32HidBackend backend;
  const std::vector<HidInterfaceInfo> listed = backend.ListInterfaces();
  EXPECT_EQ(listed.size(), backend.EnumerateInterfaces().size());
  for (const HidInterfaceInfo& info : listed) {
    SCOPED_TRACE(info.path);
    const std::unique_ptr<IHidDevice> device = backend.Open(info.path);
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t release = 0;
    if (!device || !device->GetAttributes(&vendorId, &productId, &release))
      continue;
    EXPECT_TRUE(info.identityKnown);
    EXPECT_EQ(info.vendorId, vendorId);
    EXPECT_EQ(info.productId, productId);
    EXPECT_EQ(info.releaseNumber, release);
  }
}

TEST(Win32HidBackend, SearchForAnAbsentTabletEndsCleanlyAndLeaksNoHandle) {
  win32hid::Win32HidBackend backend;
  CHidPort port(backend);
  HiddenWindowTarget window;
  // Warm up: the first calls load SetupAPI's and HID's own state.
  EXPECT_EQ(port.FindDevice(kAbsentVid, kAbsentPid, &window, -1), 0);
  const DWORD before = HandleCount();
  for (int round = 0; round < 10; ++round) {
    EXPECT_EQ(port.FindDevice(kAbsentVid, kAbsentPid, &window, -1), 0);
    EXPECT_EQ(port.FindDevice(kAbsentVid, kAbsentPid, &window, 2), 0);
    EXPECT_FALSE(port.HoldsDevice());
  }
  port.CloseDevice();
  EXPECT_EQ(HandleCount(), before);
  uint8_t buffer[64] = {};
  EXPECT_EQ(port.ReadReport(buffer), 0);
}

TEST(Win32HidBackend, OpeningAMissingPathGivesNothingAndLeaksNoHandle) {
  win32hid::Win32HidBackend backend;
  const std::string missing = "\\\\?\\hid#vid_7a11&pid_0e5c&mi_00#0&0&0#{no-such-device}";
  EXPECT_EQ(backend.Open(missing), nullptr);
  const DWORD before = HandleCount();
  for (int round = 0; round < 10; ++round) {
    EXPECT_EQ(backend.Open(missing), nullptr);
  }
  EXPECT_EQ(HandleCount(), before);
}

TEST(Win32HidBackend, RegistersAWindowForHidBroadcasts) {
  win32hid::Win32HidBackend backend;
  HiddenWindowTarget window;
  ASSERT_NE(window.NativeHandle(), nullptr);
  void* registration = backend.RegisterNotifications(&window);
  EXPECT_NE(registration, nullptr);
  backend.UnregisterNotifications(registration);
  backend.UnregisterNotifications(nullptr);  // no registration: nothing to undo
}

TEST(Win32HidBackend, NoRegistrationWithoutAWindow) {
  win32hid::Win32HidBackend backend;
  EXPECT_EQ(backend.RegisterNotifications(nullptr), nullptr);
}

// The console program's window layer has no window of the system's: the backend's hidden
// window hands it the removals of HID interfaces, as the window gets them from the system, so
// a tablet pulled out is seen at once. Other broadcasts are not passed on.
TEST(Win32HidBackend, AWindowWithoutAHandleGetsRemovalsUntilUnregistered) {
  win32hid::Win32HidBackend backend;
  RecordingTarget target;
  void* registration = backend.RegisterNotifications(&target);
  ASSERT_NE(registration, nullptr);
  const HWND hidden = FindWindowExA(HWND_MESSAGE, nullptr, "VarnBootLoaderHidArrivals", nullptr);
  ASSERT_NE(hidden, nullptr);
  // A Unicode window gets the wide name on Windows and under wine alike.
  EXPECT_TRUE(IsWindowUnicode(hidden));

  const std::string path =
      "\\\\?\\HID#VID_1A2B&PID_3CFF#7&1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  InterfaceBroadcast removal(path);
  SendMessageW(hidden, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, removal.Param());
  SendMessageW(hidden, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, removal.Param());
  const std::vector<RecordingTarget::Broadcast> seen = target.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].eventType, static_cast<uint32_t>(DBT_DEVICEREMOVECOMPLETE));
  EXPECT_EQ(seen[0].deviceType, static_cast<uint32_t>(DBT_DEVTYP_DEVICEINTERFACE));
  EXPECT_EQ(seen[0].path, path);

  backend.UnregisterNotifications(registration);
  SendMessageW(hidden, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, removal.Param());
  EXPECT_EQ(target.Seen().size(), 1u);
}

// A collection held exclusively (by Windows, or a tablet's own tray program) still opens for
// its identity: only access 0 is asked for.
TEST(Win32HidBackend, OpensAnExclusivelyHeldPathWithNoAccess) {
  char folder[MAX_PATH] = {};
  ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
  const std::string path =
      std::string(folder) + "vbl-held-backend-" + std::to_string(GetCurrentProcessId()) + ".bin";
  const HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  win32hid::Win32HidBackend backend;
  EXPECT_NE(backend.Open(path), nullptr);
  CloseHandle(holder);
}
}  // namespace
