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
constexpr size_t kHidReportBodySize = kHidReportSize - 1;
constexpr int kHidReadTimeoutMs = 100;

// One present HID interface as the system lists it, read without opening the interface.
struct HidInterfaceInfo {
  std::string path;
  bool identityKnown = false;  // the three numbers below were read
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  // The USB device's release number (bcdDevice: 0x0102 is release 1.02); the firmware's
  // release for a tablet in normal mode, the bootloader's in bootloader mode.
  uint16_t releaseNumber = 0;
  // Where the interface's USB device is plugged in, read with the listing itself (as
  // IHidBackend::LocationOf tells it; empty when unknown): a device that left the bus between
  // the listing and a later look-up cannot lose its location.
  std::string location;
  // The USB device's serial number (iSerialNumber), empty when the device has none or the
  // system does not tell it without opening the device.
  std::string serial;
};

// The largest input and output report of an interface, in bytes without the report ID, and
// whether its reports carry report IDs (a report ID 0 write then reaches no report).
struct HidReportSizes {
  size_t input = 0;
  size_t output = 0;
  bool reportIds = false;
};

// One opened HID interface (the plain and the overlapped handle of the system, or their like).
class IHidDevice {
 public:
  virtual ~IHidDevice() = default;
  // The 16-bit vendor and product ID and, when `releaseNumber` is given, the USB device's
  // release number. False when they cannot be read.
  virtual bool GetAttributes(uint16_t* vendorId, uint16_t* productId,
                             uint16_t* releaseNumber = nullptr) = 0;
  // Asks the device for an indexed string into `buffer` of `length` bytes.
  virtual bool GetIndexedString(int index, uint8_t* buffer, size_t length) = 0;
  // Writes one whole 65-byte output report. False when the write failed.
  virtual bool WriteReport(const uint8_t report[kHidReportSize]) = 0;
  // Waits up to `timeoutMs` (without limit when negative) for one input report; a read not
  // done by then is cancelled and finished before returning. True when `report` holds a whole
  // 65-byte input report. Ends early, false, for WakeRead. On a device that has gone it waits
  // out its time all the same (or until woken), so a reading loop does not spin.
  virtual bool ReadReport(uint8_t report[kHidReportSize], int timeoutMs) = 0;
  // The interface's report sizes, as its report descriptor declares them. False when the
  // backend cannot tell (the default).
  virtual bool GetReportSizes(HidReportSizes* sizes);
  // Why the last call that failed on this device failed, as the system said it (empty when
  // unknown), for traces and notes.
  virtual std::string LastError() const;
  // Why this user may not use the interface at all (no permission), with what to do about it;
  // empty when it may (the default). Such an interface is still listed and tells its identity,
  // so that a search can name it, but a bootloader search never keeps it.
  virtual std::string DeniedAccess();
  // Makes a ReadReport in progress on another thread return at once, or, when none is in
  // progress, the next one. A spare wake may end one later read early: readers look at their
  // own state again after every read. Any thread.
  virtual void WakeRead() = 0;
};

class IHidBackend {
 public:
  virtual ~IHidBackend() = default;
  // False when the system's HID services could not be loaded: no search ever succeeds.
  virtual bool Available() const = 0;
  // Paths of the present HID interfaces, in the system's listing order.
  virtual std::vector<std::string> EnumerateInterfaces() = 0;
  // The present HID interfaces with their identities, in the system's listing order. The
  // default opens each interface of EnumerateInterfaces to read its attributes (one that
  // cannot be opened is listed with identityKnown false); a backend whose system lists the
  // identities says so without opening anything.
  virtual std::vector<HidInterfaceInfo> ListInterfaces();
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
// Whether two interface paths name the same interface: equal but for the case of ASCII
// letters (the system's listings and its broadcasts may spell a path in different cases).
bool SameInterfacePath(const std::string& a, const std::string& b);
