#pragma once
// The simulated tablet, independent of the transport: in normal mode a composite device of
// several HID interfaces with the normal identity; asked for string 200 (on its request
// interface) it leaves the bus and comes back as its bootloader, a single interface with the
// bootloader identity; RUN_APPLICATION sends it back to normal mode the same way. The transport
// (VirtualTablet on the in-process bus, or a USB redirection) sends what the tablet gives back
// and calls CompleteRestart once the restart time has passed.
//
// Report faults (drop, corrupt) are applied here, so every transport shows them alike.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimBootloader.h"
#include "sim/SimFaults.h"
#include "sim/SimTiming.h"

enum class SimMode : uint8_t { kNormal, kBootloader, kOff };

struct SimInterfaceDesc {
  int number;  // USB interface number; -1 for the bootloader's single interface without mi_
  uint16_t vendorId;
  uint16_t productId;
  uint16_t releaseNumber;  // the USB device's bcdDevice in the current mode
  size_t inputBytes;       // report sizes, no report IDs; 0 output bytes: no output report
  size_t outputBytes;
};

struct SimTabletConfig {
  uint16_t normalVendorId = 0x1A2B;
  uint16_t normalProductId = 0x3C01;
  uint16_t bootVendorId = 0x1A2B;
  uint16_t bootProductId = 0x3CFF;
  int normalInterfaceCount = 3;  // interfaces 0 .. n-1 (keyboard-like, pen, data)
  int requestInterface = 2;      // the interface that honours string 200; -1: any
  int bootInterface = -1;        // the bootloader's interface number; -1: no mi_ in its path
  SimMode startMode = SimMode::kNormal;
  uint8_t bootInfo[2] = {0x01, 0x02};
  // The release numbers (bcdDevice) the tablet shows: its firmware's in normal mode until a new
  // firmware has been programmed and started, the bootloader's in its mode. A new firmware
  // reports the bcdDevice of the device descriptor with the tablet's normal identity in its
  // flash, as a real one reports its own; `programmedRelease` where the flash holds none.
  uint16_t firmwareRelease = 0x0100;
  uint16_t programmedRelease = 0x0101;
  uint16_t bootloaderRelease = 0x0010;
  std::string productName = "Varn Pen Tablet";  // string 2, as UTF-16LE
  // String 3, as UTF-16LE, and the USB device's serial number the bus lists, in both modes.
  std::string serial = "0001";
};

struct SimTabletCounters {
  uint32_t bootloaderRequests = 0;  // string 200 requests honoured
  uint32_t applicationStarts = 0;   // restarts into normal mode after RUN_APPLICATION
  uint32_t restarts = 0;            // completed restarts of any kind
  uint32_t unplugs = 0;
  uint32_t reportsOut = 0;  // output reports that reached the tablet (after drops)
  uint32_t reportsIn = 0;   // input reports sent (after drops)
  uint32_t droppedOut = 0;
  uint32_t droppedIn = 0;
  uint32_t corruptedOut = 0;
  uint32_t corruptedIn = 0;
};

class SimTablet {
 public:
  static constexpr int kBootloaderStringIndex = 200;

  SimTablet(const SimTabletConfig& config = SimTabletConfig(),
            const SimTiming& timing = SimTiming::Zero(), const SimFaults& faults = SimFaults());

  SimMode Mode() const { return m_mode; }
  // The interfaces on the bus in the current mode (none while off). In normal mode the
  // request interface (else the last) is the data interface with 64-byte reports both ways;
  // the others send 8-byte input reports and take no output report. The bootloader's
  // interface has 64-byte reports both ways.
  std::vector<SimInterfaceDesc> Interfaces() const;
  // The release number the tablet shows in its current mode (0 while off).
  uint16_t ReleaseNumber() const;
  // The release of the firmware in the tablet's flash now, shown in normal mode.
  uint16_t FirmwareRelease() const { return m_firmwareRelease; }
  void SetFirmwareRelease(uint16_t release) { m_firmwareRelease = release; }

  // An output report body arrived on interface `interfaceNumber` (the number Interfaces()
  // lists: -1 for the default bootloader interface). On a detach the tablet is off the bus
  // when this returns; the transport then takes its interfaces away and, when
  // RestartPending(), calls CompleteRestart after Timing().restartMs.
  SimOutput OnOutputReport(int interfaceNumber, const uint8_t* body, size_t length);
  // A string request. Fills `buffer` (UTF-16LE, NUL-terminated when room) and returns true for
  // strings 1 (maker), 2 (product), 3 (serial) and 200; *detach tells whether the tablet now
  // restarts (string 200 in normal mode on the request interface).
  bool OnGetIndexedString(int interfaceNumber, int index, uint8_t* buffer, size_t length,
                          SimDetach* detach);

  // Ends a restart begun by a detach: the tablet comes back in its new mode. Nothing happens
  // when no restart is pending (e.g. after an unplug).
  void CompleteRestart();
  // The user pulls the cable / plugs it in again (into `mode`, normal or bootloader).
  void PullOut();
  void PlugIn(SimMode mode);
  bool RestartPending() const { return m_restartTo != SimMode::kOff; }
  // How long the pending restart keeps the tablet off the bus: Timing().restartMs, or the
  // slow first arrival of its bootloader (SimFaults::firstBootloaderArrivalMs).
  uint32_t RestartMs() const;

  SimBootloader& Bootloader() { return m_bootloader; }
  const SimBootloader& Bootloader() const { return m_bootloader; }
  const SimTabletCounters& Counters() const { return m_counters; }
  const SimTabletConfig& Config() const { return m_config; }
  const SimTiming& Timing() const { return m_timing; }
  void SetFaults(const SimFaults& faults);

 private:
  void Detach(SimDetach how);
  // The release the firmware in the flash reports once started.
  uint16_t ProgrammedRelease() const;
  // The input reports that survive the report faults on their way to the host.
  std::vector<SimReport> OnTheWayIn(std::vector<SimReport> reports);
  bool Chance(double share);
  uint64_t NextRandom();

  SimTabletConfig m_config;
  SimTiming m_timing;
  SimFaults m_faults;
  SimBootloader m_bootloader;
  SimMode m_mode;
  SimMode m_restartTo = SimMode::kOff;  // kOff: no restart pending
  bool m_bootloaderRestarted = false;   // a restart into the bootloader has completed
  SimTabletCounters m_counters;
  uint64_t m_random;
  uint16_t m_firmwareRelease;
};
