#pragma once
// The USB HID transport to the tablet: finds it by identity and interface, opens it, asks it
// to restart into its bootloader, and carries frames in 65-byte reports. One per tablet: each
// tablet's link holds its own port.
//
// Threads: the window's thread searches, requests and closes; the link thread writes and
// reads. Callers stop the link thread before the device changes, but the port does not rely
// on it for memory safety: the held device is shared, so a read in progress keeps it alive
// until the read has finished, and the device found flag is atomic.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "link/hid/HidBackend.h"

class IWindowTarget;

class CHidPort {
 public:
  static constexpr size_t kMaxPathLength = 499;  // longer paths are passed over
  static constexpr int kBootloaderStringIndex = 200;
  static constexpr size_t kBootloaderStringBufferSize = 12;

  explicit CHidPort(IHidBackend& backend);
  ~CHidPort();  // releases the device and the registration
  CHidPort(const CHidPort&) = delete;
  CHidPort& operator=(const CHidPort&) = delete;

  // Releases the held device, then keeps the first listed interface with this identity and,
  // for interfaceNumber >= 0, this interface number; registers `window` for broadcasts.
  // Identities come from the backend's listing: only a matching interface is opened.
  // Returns the new m_deviceFound.
  int FindDevice(int vendorId, int productId, IWindowTarget* window, int interfaceNumber);
  // An identity FindDevice looks for; interfaceNumber < 0: any interface.
  struct Identity {
    int vendorId;
    int productId;
    int interfaceNumber;
  };
  // Lists the present interfaces once (at the pinned location, as FindBootloader would see
  // them) and checks that one listing against every bootloader identity in order: the index of
  // the first one that a present interface shows, or -1. An interface that cannot carry the
  // frames is passed over as FindBootloader passes it over (opened for the look and closed
  // again). Nothing is opened for keeping and the held device stays as it is; a device that
  // appears meanwhile cannot make a later identity win.
  int FirstPresentIdentity(const std::vector<Identity>& identities);
  // Whether the device held now shows `identity` (its IDs and, for a number >= 0, its
  // interface). False when none is held.
  bool KeptDeviceShows(const Identity& identity) const;
  // FindDevice for a bootloader: an interface is kept only when this user may use it and its
  // reports can carry the frames (input and output reports of 64 bytes without report IDs, where
  // the backend can tell). One that cannot is passed over with a note, once per path, and the
  // search goes on.
  int FindBootloader(int vendorId, int productId, IWindowTarget* window, int interfaceNumber);
  // The release number (bcdDevice) of the device last kept; 0 before any. Kept after
  // CloseDevice, like the path.
  uint16_t ReleaseNumber() const;
  // The USB serial number the system listed for the last kept device; empty when unknown.
  std::string SerialNumber() const;
  // Asks the held device for string 200, which restarts a normal-mode tablet into its
  // bootloader. The workflow does not use the result; it is kept for messages (Trouble).
  void RequestBootloaderMode();
  // Sends `length` bytes as ceil(length / 64) reports, the last one filled with 0xFF. A report
  // that cannot be written ends the send (the frame is broken; the link sends it again whole)
  // and is counted in Trouble. True when every report was written; false when one was not, or
  // nothing was sent (no device held, nothing to send).
  bool WriteReports(const uint8_t* bytes, int length);
  // Waits up to 100 ms for an input report; 64 with its body in `buffer`, else 0 (at once
  // when no device is held).
  int ReadReport(uint8_t* buffer);
  // Waits up to `timeoutMs` (without limit when negative) for an input report or WakeReader;
  // 64 with its body in `buffer`, else 0. Without a device it waits all the same, until the
  // time, a wake or a device found.
  int ReadReport(uint8_t* buffer, int timeoutMs);
  // Ends the wait of a ReadReport in progress (or else of the next one). Any thread.
  void WakeReader();
  void CloseDevice();
  // 1 when `path` (null counts as empty) names the kept device, letters compared without case.
  // The last kept path stays after CloseDevice.
  int IsOpenDevicePath(const char* path) const;
  // The last kept path (empty before any device was kept), for messages.
  std::string OpenDevicePath() const;
  // Where the last kept device was plugged (IHidBackend::LocationOf), read as it was kept: a
  // tablet that restarts a moment later has left that place already. Empty where the system
  // tells no location.
  std::string OpenDeviceLocation() const;
  // Pins the port to one USB port: FindDevice then keeps only interfaces whose location
  // (IHidBackend::LocationOf) is `location`, so a tablet is found again at the same place after
  // its restart even when other tablets show the same identity. Empty (the default): anywhere.
  // Window's thread, like FindDevice.
  void SetLocation(const std::string& location) { m_location = location; }
  const std::string& Location() const { return m_location; }
  // Console program: FindBootloader keeps no device that shows a USB serial number other than
  // `serial` (that of the tablet asked to restart): another board plugged in at its place
  // meanwhile is not its bootloader. A device that shows none is kept. Empty (the default):
  // any. Window's thread, like FindBootloader.
  void SetBootloaderSerial(const std::string& serial) { m_bootloaderSerial = serial; }
  // FindBootloader keeps only a device plugged in at `location` (that of the tablet asked to
  // restart): a bootloader elsewhere is another board's. Empty (the default): any. Window's
  // thread, like FindBootloader.
  void SetBootloaderLocation(const std::string& location) { m_bootloaderLocation = location; }
  // Told what the port passed over or what the device refused, as one line of text: an
  // interface refused as a bootloader (window's thread), a write the device refused (link
  // thread; the first of each kept device). Set while no link thread runs.
  using NoteObserver = std::function<void(const std::string& note)>;
  void SetNoteObserver(NoteObserver observer) { m_noteObserver = std::move(observer); }

  // Whether a matching device is held. Any thread.
  bool HoldsDevice() const { return m_deviceFound != 0; }
  // What went wrong with the devices held since the port was made, for messages, with the
  // backend's reason (IHidDevice::LastError) where it tells one.
  struct Trouble {
    bool requestRefused = false;  // the last bootloader request failed
    std::string requestError;
    uint64_t failedWrites = 0;  // sends ended by a report that could not be written
    std::string writeError;     // the last one's reason
    // Interfaces of a bootloader identity not taken because their reports cannot carry the
    // frames, once each: why (FrameRefusal), in the order they were met.
    std::vector<std::string> refusedBootloaders;
  };
  Trouble DeviceTrouble() const;

 private:
  std::atomic<int> m_deviceFound{0};  // 1 while a matching device is held, else 0
  std::shared_ptr<IHidDevice> HeldDevice() const;
  // An interface FindDevice may keep at all: at the pinned location, its path not too long.
  bool Eligible(const std::string& path) const;
  // Whether the interface at `path`, showing vid:pid, is `wanted`.
  bool Shows(const std::string& path, uint16_t vid, uint16_t pid, const Identity& wanted) const;
  int Find(int vendorId, int productId, IWindowTarget* window, int interfaceNumber,
           bool bootloader);
  // Whether this user may not use `device` (IHidDevice::DeniedAccess); notes it once per path.
  bool Denied(IHidDevice& device, const HidInterfaceInfo& info);
  // Whether `device`'s input and output reports carry 64-byte bodies without report IDs (or
  // the backend cannot tell); notes a refusal once per path.
  bool HasSixtyFourByteReportBodies(IHidDevice& device, const HidInterfaceInfo& info);
  void Note(const std::string& note) const;
  void NoteWriteRefused(const IHidDevice& device);  // the first refusal of the kept device

  IHidBackend& m_backend;
  mutable std::mutex m_troubleMutex;
  Trouble m_trouble;           // guarded by m_troubleMutex
  mutable std::mutex m_mutex;  // guards the fields below up to m_wake
  std::shared_ptr<IHidDevice> m_device;
  void* m_deviceNotify = nullptr;
  std::string m_openDevicePath;      // last kept path, kept after closing
  std::string m_openDeviceLocation;  // its location, read as it was kept
  uint16_t m_openVendorId = 0;       // its identity
  uint16_t m_openProductId = 0;
  uint16_t m_releaseNumber = 0;      // of the last kept device
  std::string m_serialNumber;        // of the last kept device
  bool m_writeRefusalNoted = false;  // of the kept device
  bool m_wake = false;               // a wake for a reader without a device
  std::condition_variable m_wakeCv;
  std::string m_location;            // window's thread only
  std::string m_bootloaderLocation;  // window's thread only
  // Refuses (and notes once) a bootloader showing another serial than m_bootloaderSerial.
  bool OtherSerial(const HidInterfaceInfo& info);
  // Whether `path` is plugged in elsewhere than the bootloader is awaited (SetBootloaderLocation).
  bool Elsewhere(const std::string& path) const;
  std::string m_bootloaderSerial;        // window's thread only
  std::set<std::string> m_refusedPaths;  // window's thread only: refusals already noted
  NoteObserver m_noteObserver;
};
