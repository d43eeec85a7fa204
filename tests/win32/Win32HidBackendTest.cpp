// The Windows HID backend on the system it runs on (wine in the test run): HID.DLL loads, the
// SetupAPI enumeration works, a search for an absent tablet ends cleanly, and nothing leaks.
#include <gtest/gtest.h>

#include <string>

#include "link/HidPort.h"
#include "link/WindowTarget.h"
#include "link/hid/PlatformBackend.h"
#include "link/hid/win32/Win32HidBackend.h"

#include <windows.h>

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

class NoHandleTarget final : public IWindowTarget {
 public:
  void PostWindowMessage(uint32_t, uintptr_t, const uint8_t*, size_t) override {}
  void PostDeviceBroadcast(uint32_t, uint32_t, const std::string&) override {}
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

TEST(Win32HidBackend, NoRegistrationWithoutAWindowHandle) {
  win32hid::Win32HidBackend backend;
  NoHandleTarget target;
  EXPECT_EQ(backend.RegisterNotifications(&target), nullptr);
  EXPECT_EQ(backend.RegisterNotifications(nullptr), nullptr);
}
}  // namespace
