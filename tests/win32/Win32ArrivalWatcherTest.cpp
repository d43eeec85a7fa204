// Arrivals of HID interfaces on Windows: the backend's hidden window passes device-interface
// arrivals, and only those, to the watches that are still registered.
#include <gtest/gtest.h>

#include <atomic>

#include "link/hid/win32/HidDll.h"
#include "link/hid/win32/Win32ArrivalWatcher.h"
#include "link/hid/win32/Win32HidBackend.h"

#include <windows.h>

#include <dbt.h>

namespace {
TEST(Win32ArrivalWatcher, InterfaceArrivalsReachTheRegisteredWatchesOnly) {
  win32hid::HidDll hid;
  GUID guid;
  ASSERT_TRUE(hid.HidGuid(&guid));
  win32hid::Win32ArrivalWatcher watcher(guid);
  std::atomic<int> arrivals{0};
  std::atomic<int> unwatched{0};
  const uint64_t watch = watcher.Add([&] { ++arrivals; });
  const uint64_t removed = watcher.Add([&] { ++unwatched; });
  ASSERT_NE(watch, 0u);
  ASSERT_NE(removed, 0u);
  watcher.Remove(removed);
  const HWND window = watcher.Window();
  ASSERT_NE(window, nullptr);

  DEV_BROADCAST_DEVICEINTERFACE_A iface = {};
  iface.dbcc_size = sizeof iface;
  iface.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  iface.dbcc_classguid = guid;
  DEV_BROADCAST_HDR volume = {};
  volume.dbch_size = sizeof volume;
  volume.dbch_devicetype = DBT_DEVTYP_VOLUME;
  // Sent, so each has been handled on the watcher's thread when SendMessage returns.
  SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&iface));
  SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&iface));
  SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
  EXPECT_EQ(arrivals.load(), 1);
  EXPECT_EQ(unwatched.load(), 0);
  watcher.Remove(watch);
  SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&iface));
  EXPECT_EQ(arrivals.load(), 1);
}

TEST(Win32ArrivalWatcher, TheBackendWatchesArrivals) {
  win32hid::Win32HidBackend backend;
  void* watch = backend.WatchArrivals([] {});
  EXPECT_NE(watch, nullptr);
  backend.UnwatchArrivals(watch);
  backend.UnwatchArrivals(nullptr);
}
}  // namespace
