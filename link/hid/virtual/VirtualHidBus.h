#pragma once
// An in-process HID bus: simulated devices plug in and pull out at any time, from any thread,
// and the link talks to them through the ordinary HID platform layer. Paths look like the
// ones Windows gives (lower case), so the interface test on paths works unchanged.
//
// Listing tells identities and release numbers without opening anything; an open counts as
// one (OpenCount), so tests can see which interfaces a search opened. Nothing is kept of a
// device once it is pulled out: a bus that sees thousands come and go stays the same size.
//
// A write the device does not take (HoldWrites) stays pending, as a HID write to a device that
// takes no more reports does, until the device takes it (the hold is lifted), the interface
// goes (it fails), or the handle is woken: a wake cancels it, as the Windows device's wake
// cancels its pending write, and still ends the next read.
//
// Each open handle has its own input queue (like the system's per-handle report buffer):
// input reports that arrive while no handle is open are lost. Removing a device fails the
// I/O of its open handles at once and tells every registered window
// (PostDeviceBroadcast(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, path)); plugging
// one in sends DBT_DEVICEARRIVAL the same way. Broadcasts are posted under the registration
// lock (so nothing reaches a window after UnregisterNotifications returns): a window target
// must only queue them, as IWindowTarget promises, and not call back into the bus.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/hid/HidBackend.h"

// The device side of one or more plugged interfaces. Called from the host's threads, never
// under a lock of the bus, so it may call back into the bus (deliver input, plug, unplug).
class IVirtualHidDevice {
 public:
  virtual ~IVirtualHidDevice() = default;
  // The host wrote a whole 65-byte output report (report ID first) to interface `path`.
  virtual void OnOutputReport(const std::string& path, const uint8_t report[kHidReportSize]) = 0;
  // The host asked interface `path` for string `index` into `length` bytes.
  virtual bool OnGetIndexedString(const std::string& path, int index, uint8_t* buffer,
                                  size_t length) = 0;
};

// What an interface shows besides its identity: the USB device's release number and the
// interface's report sizes (by default the 64-byte input and output reports of the bootloader).
// An interface without an output report refuses every write, as a device that stalls it does.
struct VirtualHidTraits {
  uint16_t releaseNumber = 0;
  std::string serial;  // the USB device's serial number; empty: none
  HidReportSizes reports = {kHidReportBodySize, kHidReportBodySize, false};
};

// Builds a HID interface path in the form of the system's own. On Windows, lower case:
// \\?\hid#vid_1a2b&pid_3c01&mi_02#7&2b3c4d5e&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}
// elsewhere Linux's names of the HID device and of its USB interface, marked as simulated:
// sim:0003:1A2B:3C01.0007/input2
// An interface number below 0 leaves the interface out (a single-interface device).
std::string MakeVirtualHidPath(uint16_t vendorId, uint16_t productId, int interfaceNumber,
                               uint32_t instance);

class VirtualHidBus final : public IHidBackend {
 public:
  static constexpr size_t kInputQueueReports = 32;  // per open handle; the oldest is dropped

  VirtualHidBus();
  ~VirtualHidBus() override;
  VirtualHidBus(const VirtualHidBus&) = delete;
  VirtualHidBus& operator=(const VirtualHidBus&) = delete;

  // Adds an interface at the end of the listing. False when the path (any letter case) is
  // already present. `location` is the port the device is plugged into (see LocationOf).
  bool Plug(const std::string& path, uint16_t vendorId, uint16_t productId,
            std::shared_ptr<IVirtualHidDevice> device, const std::string& location = "",
            const VirtualHidTraits& traits = VirtualHidTraits());
  // Removes an interface. False when it is not present.
  bool Unplug(const std::string& path);
  // Which output reports to the interface at `path` (any letter case; present or not) the
  // device does not take for now: their writes stay pending until the hold is changed (a
  // report no longer held is taken then), the interface goes, or a wake cancels them. Null:
  // every report is taken at once (the default).
  using WriteHold = std::function<bool(const uint8_t report[kHidReportSize])>;
  void HoldWrites(const std::string& path, WriteHold hold);
  // Writes pending on the handles of the interface at `path` now.
  size_t PendingWrites(const std::string& path) const;
  // Queues an input report (65 bytes, report ID first) for every open handle of `path`.
  // False when the interface is not present.
  bool DeliverInputReport(const std::string& path, const uint8_t report[kHidReportSize]);
  bool IsPresent(const std::string& path) const;
  size_t OpenHandleCount(const std::string& path) const;
  // Reads waiting on the handles of the interface at `path` now.
  size_t WaitingReads(const std::string& path) const;
  size_t RegistrationCount() const;
  // Opens of the interface at `path` (any letter case) since it was plugged in; 0 once it is
  // pulled out.
  size_t OpenCount(const std::string& path) const;

  // IHidBackend
  bool Available() const override { return true; }
  std::vector<std::string> EnumerateInterfaces() override;
  std::vector<HidInterfaceInfo> ListInterfaces() override;  // opens nothing
  std::unique_ptr<IHidDevice> Open(const std::string& path) override;
  std::string LocationOf(const std::string& path) const override;
  // The interface of a path of MakeVirtualHidPath's; the Windows test for any other path.
  bool InterfaceMatches(const std::string& path, int interfaceNumber) const override;
  void* RegisterNotifications(IWindowTarget* window) override;
  void UnregisterNotifications(void* registration) override;
  // Every Plug is an arrival.
  void* WatchArrivals(std::function<void()> onArrival) override;
  void UnwatchArrivals(void* watch) override;

  struct Core;  // shared with the open handles, which may outlive the bus

 private:
  std::shared_ptr<Core> m_core;
};
