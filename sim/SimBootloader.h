#pragma once
// The simulated tablet's bootloader: the protocol engine and its program flash, independent of
// any transport. It takes the 64-byte bodies of output reports and gives back what it sends:
// the 64-byte bodies of input reports (reply frames, the unused bytes of the last report
// filled with 0xFF), the time the work would take, and whether the device leaves the bus.
//
// Behaviour:
//  - frames are received with their own DLE/CRC check (buffer of 1024 de-stuffed bytes); a
//    frame with a bad CRC is ignored, as is one with an unknown command code;
//  - READ_BOOT_INFO answers 01 <info0> <info1> (default 01 02); it also resets the address
//    bases of the record walk;
//  - ERASE_FLASH sets all of 0x9D000000..0x9D4FFFFF to 0xFF and answers 02;
//  - PROGRAM_FLASH checks every record of the frame (length and Intel HEX checksum) before it
//    programs any: a frame with a bad record is not answered and programs nothing. Records are
//    placed as the host's flash walk places them (type 4 linear base, type 2 segment base x16,
//    other non-data types clear both bases; 0x80000000 ORed into data addresses; data at or
//    above 0x9FC00000, or outside the flash, is skipped). Programming ANDs the data into the
//    flash, as NOR flash does. The bases carry over from frame to frame. Answers 03;
//  - READ_CRC answers 04 <crc low> <crc high>, the CRC-16 of the requested range of its
//    flash (bytes outside the flash read as 0xFF);
//  - RUN_APPLICATION is not answered: the device restarts (into its application when anything
//    has been programmed since the last erase, else back into the bootloader). The fault
//    lostRunApplication loses the first frames of it before they count as received.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "sim/SimFaults.h"
#include "sim/SimFlash.h"
#include "sim/SimTiming.h"

using SimReport = std::array<uint8_t, 64>;  // a report body, without the report ID

enum class SimDetach : uint8_t {
  kNone,
  kRestartToBootloader,
  kRestartToApplication,
  kUnplug,  // pulled out: gone until plugged in again
};

// What one step of the device sends back.
struct SimOutput {
  std::vector<SimReport> reports;       // input report bodies, in order
  uint32_t busyUs = 0;                  // work time before the first of them
  SimDetach detach = SimDetach::kNone;  // after the reports (none are sent on a detach)
  std::vector<SimReport> lateReports;   // sent lateUs after `reports` (a late duplicate)
  uint32_t lateUs = 0;
};

struct SimBootloaderCounters {
  uint32_t framesByCommand[6] = {};  // [code] for codes 1..5; [0] for any other code
  uint32_t badFrames = 0;            // CRC mismatch
  uint32_t badRecordFrames = 0;      // PROGRAM_FLASH frames refused for a bad record
  uint32_t recordsProgrammed = 0;    // records of all types accepted since the last erase
  uint32_t dataBytesProgrammed = 0;
  // Data records placed in the boot flash or outside the program flash, not programmed, and
  // the address of the last one.
  uint32_t dataRecordsSkipped = 0;
  uint32_t lastSkippedAddress = 0;
  uint32_t replies = 0;
  uint32_t erases = 0;
  uint32_t lostRunApplications = 0;  // RUN_APPLICATION frames lost by the fault of that name
  uint32_t strayFrames = 0;          // frames that answer no command (wrong code, stray, duplicate)
};

class SimBootloader {
 public:
  static constexpr size_t kMaxFrameBytes = 1024;

  explicit SimBootloader(const SimTiming& timing = SimTiming::Zero(),
                         const SimFaults& faults = SimFaults());

  // Feeds one output report body (the host's 64 bytes).
  SimOutput OnOutputReport(const uint8_t* body, size_t length);

  // Encodes a payload into a reply frame, split into 64-byte bodies filled with 0xFF.
  static std::vector<SimReport> EncodeReply(const std::vector<uint8_t>& payload);

  void SetBootInfo(uint8_t info0, uint8_t info1) { m_bootInfo = {info0, info1}; }
  void SetFaults(const SimFaults& faults) { m_faults = faults; }
  void SetTiming(const SimTiming& timing) { m_timing = timing; }
  // Told the command code whenever a frame is carried out but left unanswered on purpose
  // (bootInfoSilent, silentAtCommand), under the caller's lock: a test can then speed up the
  // host's clock for the give-up it waits for. Empty: nobody is told.
  void SetSilenceObserver(std::function<void(uint8_t code)> observer) {
    m_silenceObserver = std::move(observer);
  }

  // A copy of the whole flash: address 0x9D000000 is index 0.
  std::vector<uint8_t> Flash() const { return m_flash.Whole(); }
  const SimFlash& FlashPages() const { return m_flash; }
  uint8_t ReadFlash(uint32_t address) const;  // 0xFF outside the flash
  uint16_t FlashCrc(uint32_t start, uint32_t length) const;
  // True when something has been programmed since the last erase (an application exists).
  bool HasApplication() const { return m_counters.dataBytesProgrammed > 0; }
  const SimBootloaderCounters& Counters() const { return m_counters; }
  // The codes of the frames carried out, in order, a run of the same code kept as one entry
  // (an update reads 1 2 3 4 5 however many batches it sends); never cleared.
  const std::vector<uint8_t>& CommandHistory() const { return m_history; }
  // Forgets a partly received frame (after a restart).
  void ResetReceiver();

 private:
  void OnFrame(const uint8_t* payload, size_t length, SimOutput& out);
  // False when a record is bad: the frame is refused and nothing is programmed.
  bool ProgramRecords(const uint8_t* records, size_t length, SimOutput& out);

  SimTiming m_timing;
  SimFaults m_faults;
  std::array<uint8_t, 2> m_bootInfo = {0x01, 0x02};
  SimFlash m_flash;
  SimBootloaderCounters m_counters;
  std::vector<uint8_t> m_history;
  std::function<void(uint8_t)> m_silenceObserver;
  uint32_t m_linearBase = 0;
  uint32_t m_segmentBase = 0;
  uint64_t m_recordIndex = 0;  // records seen since the last erase, for unplugAtRecord

  // Receiver
  uint8_t m_rx[kMaxFrameBytes] = {};
  size_t m_rxIndex = 0;
  bool m_escape = false;
  bool m_inFrame = false;
};
