#pragma once
// The HID platform layer: exactly the calls CHidPort makes, one implementation per system.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IWindowTarget;

constexpr size_t kHidReportSize = 65;  // report ID + 64 bytes
constexpr int kHidReadTimeoutMs = 100;

// One opened HID interface (the plain and the overlapped handle of the system, or their like).
class IHidDevice {
 public:
  virtual ~IHidDevice() = default;
  // The 16-bit vendor and product ID. False when they cannot be read.
  virtual bool GetAttributes(uint16_t* vendorId, uint16_t* productId) = 0;
  // Asks the device for an indexed string into `buffer` of `length` bytes.
  virtual bool GetIndexedString(int index, uint8_t* buffer, size_t length) = 0;
  // Writes one whole 65-byte output report. False when the write failed.
  virtual bool WriteReport(const uint8_t report[kHidReportSize]) = 0;
  // Waits up to `timeoutMs` (without limit when negative) for one input report; a read not
  // done by then is cancelled and finished before returning. True when `report` holds a whole
  // 65-byte input report. Ends early, false, for WakeRead. On a device that has gone it waits
  // out its time all the same (or until woken), so a reading loop does not spin.
  virtual bool ReadReport(uint8_t report[kHidReportSize], int timeoutMs) = 0;
  // Makes a ReadReport in progress on another thread return at once, or, when none is in
  // progress, the next one. A spare wake may end one later read early: readers look at their
  // own state again after every read. Any thread.
  virtual void WakeRead() = 0;
  // What the last failed call met, in the system's words, for messages; empty when the
  // backend cannot tell (the default).
  virtual std::string LastError() const { return std::string(); }
};

class IHidBackend {
 public:
  virtual ~IHidBackend() = default;
  // False when the system's HID services could not be loaded: no search ever succeeds.
  virtual bool Available() const = 0;
  // Paths of the present HID interfaces, in the system's listing order.
  virtual std::vector<std::string> EnumerateInterfaces() = 0;
  // Opens an interface; null when it cannot be opened.
  virtual std::unique_ptr<IHidDevice> Open(const std::string& path) = 0;
  // Whether the interface at `path` is interface `interfaceNumber` (>= 0) of its USB device.
  // The default is the Windows test: "MI_0<n>" in the upper-cased path after its first character.
  virtual bool InterfaceMatches(const std::string& path, int interfaceNumber) const;
  // Where the interface's USB device is plugged in: its port path ("1-2.3" on Linux, the
  // location path of the parent USB device on Windows, "sim-N" on the simulated bus). Stays
  // the same when the device restarts into another mode on the same port. Empty when unknown.
  virtual std::string LocationOf(const std::string& path) const;
  // Registers `window` for removal broadcasts of HID interfaces; returns a registration handle
  // (null on failure). Unregister takes that handle.
  virtual void* RegisterNotifications(IWindowTarget* window) = 0;
  virtual void UnregisterNotifications(void* registration) = 0;

  // Calls `onArrival` (from a thread of the backend's) whenever a HID interface appears, until
  // UnwatchArrivals(handle) has returned. Null when the backend cannot tell arrivals; the
  // default. `onArrival` must only record the news, not call back into the backend.
  virtual void* WatchArrivals(std::function<void()> onArrival);
  virtual void UnwatchArrivals(void* watch);
};

// The Windows interface test on a device path, shared by every backend whose paths carry it.
bool PathNamesInterface(const std::string& path, int interfaceNumber);
