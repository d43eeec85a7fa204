// A tablet pulled out mid-update, seen by the console program on Windows. Its window layer
// has no window of the system's, so before, the removal broadcast never reached it: the link
// retransmitted until it gave up, and the program said the tablet waited in its bootloader.
// The tablet here is the simulated one on the in-process bus; the removal comes as the system
// sends it, to the Windows backend's hidden window.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog/StatusTexts.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "link/hid/virtual/VirtualHidBus.h"
#include "link/hid/win32/Win32HidBackend.h"
#include "sim/VirtualTablet.h"
#include "tests/app/FakeWindow.h"
#include "tests/app/TestSupport.h"

#include <windows.h>

#include <dbt.h>

namespace {
using namespace std::chrono_literals;

// Devices from the simulated bus; device broadcasts from the Windows backend only.
class SystemBroadcastsBackend final : public IHidBackend {
 public:
  SystemBroadcastsBackend(VirtualHidBus& bus, win32hid::Win32HidBackend& system)
      : m_bus(bus), m_system(system) {}
  bool Available() const override { return m_bus.Available(); }
  std::vector<std::string> EnumerateInterfaces() override { return m_bus.EnumerateInterfaces(); }
  std::unique_ptr<IHidDevice> Open(const std::string& path) override { return m_bus.Open(path); }
  bool InterfaceMatches(const std::string& path, int number) const override {
    return m_bus.InterfaceMatches(path, number);
  }
  std::string LocationOf(const std::string& path) const override { return m_bus.LocationOf(path); }
  void* RegisterNotifications(IWindowTarget* window) override {
    return m_system.RegisterNotifications(window);
  }
  void UnregisterNotifications(void* registration) override {
    m_system.UnregisterNotifications(registration);
  }
  void* WatchArrivals(std::function<void()> onArrival) override {
    return m_bus.WatchArrivals(std::move(onArrival));
  }
  void UnwatchArrivals(void* watch) override { m_bus.UnwatchArrivals(watch); }

 private:
  VirtualHidBus& m_bus;
  win32hid::Win32HidBackend& m_system;
};

// The system's removal broadcast of `path` to the backend's hidden window, its name in wide
// characters as the system sends it to a window registered with RegisterDeviceNotificationW
// (wine 8 sends it so whatever call registered the window).
void BroadcastRemoval(const std::string& path) {
  const HWND hidden = FindWindowExA(HWND_MESSAGE, nullptr, "VarnBootLoaderHidArrivals", nullptr);
  ASSERT_NE(hidden, nullptr);
  std::vector<DWORD> storage(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + 2 * path.size() + 8, 0);
  auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(storage.data());
  record->dbcc_size = static_cast<DWORD>(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) +
                                         sizeof(wchar_t) * (path.size() + 1));
  record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  for (size_t i = 0; i < path.size(); ++i) {
    record->dbcc_name[i] = static_cast<wchar_t>(static_cast<unsigned char>(path[i]));
  }
  SendMessageW(hidden, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(record));
}

TEST(ConsoleRemovalTest, ATabletPulledOutWhileProgrammingIsSeenAsLost) {
  VirtualHidBus bus;
  win32hid::Win32HidBackend system;
  SystemBroadcastsBackend backend(bus, system);
  FakeWindow window;
  ASSERT_EQ(window.NativeHandle(), nullptr);  // as the console program's window layer
  TempConfig config(ProductsIni({"0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1"}));
  SimFaults faults;
  faults.unplugAtRecord = 300;
  VirtualTablet tablet(bus, SimTabletConfig(), SimTiming::Zero(), faults, 1);
  {
    CVarnBootLoaderDlg dialog(window, backend);
    dialog.SetConfigPath(config.Path());
    dialog.SetSleep([&](unsigned) {
      if (!tablet.Paths().empty())
        tablet.WaitIdle(5s);
    });
    window.SetDialog(&dialog);
    ASSERT_EQ(dialog.OnInitDialog(), 1);
    ASSERT_TRUE(window.Press(ctl::kOneKeyUpdate));

    bool told = false;
    const auto ended = [&] {
      const std::string status = window.Status();
      return status == text::kDeviceLost || status == text::kNoResponseProgramFlash ||
             status == text::kBurnSuccess;
    };
    // Generous: only a hang reaches it.
    ASSERT_TRUE(window.RunUntil(
        [&] {
          uint32_t programmed = 0;
          tablet.With(
              [&](SimTablet& sim) { programmed = sim.Bootloader().Counters().recordsProgrammed; });
          // Pulled out while programming (not between its two modes).
          if (!told && programmed > 0 && tablet.Paths().empty()) {
            told = true;
            BroadcastRemoval(dialog.m_link.m_hidPort.OpenDevicePath());
          }
          return ended();
        },
        120s))
        << window.Status();
    EXPECT_TRUE(told);
    EXPECT_EQ(window.Status(), text::kDeviceLost);
    EXPECT_TRUE(window.IsItemEnabled(ctl::kOneKeyUpdate));
    window.SetDialog(nullptr);
  }
}
}  // namespace
