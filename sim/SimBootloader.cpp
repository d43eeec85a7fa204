/*
 * Turns output report bytes into frames, frames into commands on the simulated flash, and results
 * into reply reports. OnOutputReport de-stuffs bytes into m_rx and hands a frame with a good CRC
 * to OnFrame, which applies the faults, runs the command (ProgramRecords for a batch of records)
 * and encodes the answer through EncodeReply. Receiver state, address bases and flash live in the
 * object, so a frame may span several reports and a batch may rely on address records of an
 * earlier one. Nothing here waits: work time is only added to busyUs.
 */
#include "sim/SimBootloader.h"

#include <algorithm>
#include <cstring>

#include "base/Crc16.h"
#include "hex/FlashModel.h"
#include "link/Frame.h"

namespace {
constexpr size_t kBody = std::tuple_size<SimReport>::value;
constexpr uint8_t kFill = 0xFF;
constexpr uint64_t kMiB = 1024 * 1024;
// The host's checksum range may end up to 3 bytes past the flash (its end grows by its own
// remainder modulo 4); those bytes read as erased. Longer ranges outside the flash are refused.
constexpr uint64_t kCrcSlack = 4;

uint32_t LittleEndian32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint16_t BigEndian16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// Bitwise CRC-16/XMODEM step, for ranges that reach past the flash.
uint16_t CrcStep(uint16_t crc, uint8_t byte) {
  crc ^= static_cast<uint16_t>(byte << 8);
  for (int i = 0; i < 8; ++i) {
    crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}
}  // namespace

SimBootloader::SimBootloader(const SimTiming& timing, const SimFaults& faults)
    : m_timing(timing), m_faults(faults), m_flash(flash::kImageSize) {}

void SimBootloader::ResetReceiver() {
  m_rxIndex = 0;
  m_escape = false;
  m_inFrame = false;
}

SimOutput SimBootloader::OnOutputReport(const uint8_t* body, size_t length) {
  SimOutput out;
  for (size_t i = 0; i < length && out.detach == SimDetach::kNone; ++i) {
    const uint8_t byte = body[i];
    // An escaped byte skips the tests for control bytes and is stored as data below, even when it
    // equals SOH, EOT or DLE.
    if (m_escape) {
      m_escape = false;
    } else if (byte == frame::kSoh) {
      // An unescaped SOH starts over even in the middle of a frame; the partial frame is dropped
      // without counting as bad.
      m_rxIndex = 0;
      m_inFrame = true;
      continue;
    } else if (!m_inFrame) {
      continue;  // fill between frames
    } else if (byte == frame::kDle) {
      m_escape = true;
      continue;
    } else if (byte == frame::kEot) {
      m_inFrame = false;
      const size_t n = m_rxIndex;
      m_rxIndex = 0;
      // At least one command byte and two CRC bytes, low byte first. This minimum is also what
      // lets OnFrame read payload[0] unchecked.
      if (n >= 3 && CalculateCrc(m_rx, static_cast<uint32_t>(n - 2)) ==
                        static_cast<uint16_t>(m_rx[n - 2] | m_rx[n - 1] << 8)) {
        OnFrame(m_rx, n - 2, out);
      } else {
        ++m_counters.badFrames;
      }
      continue;
    }
    if (!m_inFrame) {
      continue;
    }
    // The limit counts the CRC bytes too. The test comes before the store, so m_rx is never
    // written past its end.
    if (m_rxIndex >= kMaxFrameBytes) {
      ++m_counters.badFrames;  // too long: dropped, wait for the next SOH
      ResetReceiver();
      continue;
    }
    m_rx[m_rxIndex++] = byte;
  }
  // A device that leaves the bus sends nothing, so replies to earlier frames of this same report
  // are dropped as well.
  if (out.detach != SimDetach::kNone) {
    out.reports.clear();
    ResetReceiver();
  }
  return out;
}

std::vector<SimReport> SimBootloader::EncodeReply(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> work(payload);
  work.resize(payload.size() + 2);
  // Room for the worst case, every byte escaped plus SOH and EOT: a 3-byte payload makes 5 bytes
  // with its CRC and at most 12 in the frame.
  std::vector<uint8_t> frameBytes(2 * work.size() + 2);
  const size_t n =
      EncodeFrame(work.data(), payload.size(), work.size(), frameBytes.data(), frameBytes.size());
  std::vector<SimReport> reports;
  for (size_t offset = 0; offset < n; offset += kBody) {
    SimReport report;
    report.fill(kFill);
    const size_t chunk = std::min(kBody, n - offset);
    std::memcpy(report.data(), frameBytes.data() + offset, chunk);
    reports.push_back(report);
  }
  return reports;
}

uint8_t SimBootloader::ReadFlash(uint32_t address) const {
  if (address < flash::kImageBase || address - flash::kImageBase >= flash::kImageSize) {
    return flash::kErasedByte;
  }
  return m_flash.Read(address - flash::kImageBase);
}

uint16_t SimBootloader::FlashCrc(uint32_t start, uint32_t length) const {
  // The sum is taken in 64 bits so that a start near the top of the address space cannot wrap and
  // pass for a range inside the flash.
  const uint64_t end = uint64_t{start} + length;
  if (start >= flash::kImageBase && end <= uint64_t{flash::kImageBase} + flash::kImageSize) {
    std::vector<uint8_t> range(length);
    m_flash.CopyOut(start - flash::kImageBase, length, range.data());
    return CalculateCrc(range.data(), length);
  }
  // A range that leaves the flash is summed byte by byte through ReadFlash, which supplies 0xFF
  // outside it; CopyOut has no such bounds check.
  uint16_t crc = 0;
  for (uint64_t a = start; a < end; ++a) {
    crc = CrcStep(crc, ReadFlash(static_cast<uint32_t>(a)));
  }
  return crc;
}

void SimBootloader::OnFrame(const uint8_t* payload, size_t length, SimOutput& out) {
  const uint8_t code = payload[0];
  // Tested before any counter, history entry or other fault, so a lost frame leaves no trace but
  // its own count.
  if (code == 5 && m_counters.lostRunApplications < m_faults.lostRunApplication) {
    ++m_counters.lostRunApplications;  // lost on the way: as if never sent
    return;
  }
  ++m_counters.framesByCommand[code >= 1 && code <= 5 ? code : 0];
  // The device goes before the command is carried out or enters the history, though the frame has
  // been counted as received.
  if (m_faults.unplugAtCommand == code) {
    out.detach = SimDetach::kUnplug;
    return;
  }
  if (code >= 1 && code <= 5 && (m_history.empty() || m_history.back() != code)) {
    m_history.push_back(code);
  }
  std::vector<uint8_t> reply;
  switch (code) {
    case 1:  // READ_BOOT_INFO
      m_linearBase = 0;
      m_segmentBase = 0;
      if (m_faults.bootInfoSilent) {
        if (m_silenceObserver)
          m_silenceObserver(code);
        return;
      }
      reply = {code, m_bootInfo[0], m_bootInfo[1]};
      if (m_faults.bootInfoNonsupport) {
        reply = {code, 0x01, 0x03};
      }
      break;
    case 2:  // ERASE_FLASH
      m_flash.Erase();
      ++m_counters.erases;
      // With dataBytesProgrammed back at 0, HasApplication is false until a data record lands, so
      // RUN_APPLICATION now leads back to the bootloader.
      m_counters.recordsProgrammed = 0;
      m_counters.dataBytesProgrammed = 0;
      m_recordIndex = 0;
      m_linearBase = 0;
      m_segmentBase = 0;
      out.busyUs += m_timing.eraseMs * 1000;
      reply = {code};
      break;
    case 3:  // PROGRAM_FLASH
      if (!ProgramRecords(payload + 1, length - 1, out) || out.detach != SimDetach::kNone) {
        return;  // refused, or pulled out midway: no reply
      }
      reply = {code};
      break;
    case 4: {  // READ_CRC
      if (length < 11) {
        return;
      }
      // Both words are little-endian: the bytes 00 00 00 9D give 0x9D000000.
      const uint32_t start = LittleEndian32(payload + 1);
      const uint32_t range = LittleEndian32(payload + 5);
      // This also bounds the buffer and the loop in FlashCrc, whose length comes straight from the
      // frame.
      if (range > uint64_t{flash::kImageSize} + kCrcSlack) {
        return;  // no such range in this device
      }
      uint16_t crc = FlashCrc(start, range);
      if (m_faults.wrongCrc) {
        crc ^= 0xFFFF;
      }
      // Multiplied in 64 bits before dividing, so short ranges keep their share: at 2 ms per MiB,
      // 524288 bytes cost 1000 us.
      out.busyUs += static_cast<uint32_t>(uint64_t{m_timing.crcMsPerMiB} * 1000 * range / kMiB);
      reply = {code, static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
      break;
    }
    case 5:  // RUN_APPLICATION
      out.detach =
          HasApplication() ? SimDetach::kRestartToApplication : SimDetach::kRestartToBootloader;
      return;
    default:
      return;
  }
  // Placed after the switch, so the flash changes and busyUs stand although no reply follows.
  // RUN_APPLICATION returns earlier and never gets here.
  if (m_faults.silentAtCommand == code) {
    if (m_silenceObserver)
      m_silenceObserver(code);
    return;  // the work is done, the reply never comes
  }
  out.busyUs += m_faults.replyDelayMs * 1000;
  const auto appliesTo = [code](int at) { return at == 0 || at == code; };
  if (m_faults.strayCode >= 0) {
    const std::vector<SimReport> stray = EncodeReply({static_cast<uint8_t>(m_faults.strayCode)});
    out.reports.insert(out.reports.end(), stray.begin(), stray.end());
    ++m_counters.strayFrames;
  }
  if (m_faults.wrongCode >= 0 && appliesTo(m_faults.wrongCodeAtCommand)) {
    reply[0] = static_cast<uint8_t>(m_faults.wrongCode);
    ++m_counters.strayFrames;
  } else {
    ++m_counters.replies;
  }
  // Encoded after the command byte may have been replaced, so the CRC fits the altered reply. A
  // late duplicate reuses these same reports.
  const std::vector<SimReport> reports = EncodeReply(reply);
  out.reports.insert(out.reports.end(), reports.begin(), reports.end());
  if (m_faults.duplicateAtCommand >= 0 && appliesTo(m_faults.duplicateAtCommand)) {
    out.lateReports.insert(out.lateReports.end(), reports.begin(), reports.end());
    out.lateUs = m_faults.duplicateDelayMs * 1000;
    ++m_counters.strayFrames;
  }
}

bool SimBootloader::ProgramRecords(const uint8_t* records, size_t length, SimOutput& out) {
  // Check the whole frame first: a bad record refuses the frame, nothing is programmed.
  size_t count = 0;
  bool good = length > 0;
  for (size_t pos = 0; good && pos < length; ++count) {
    // A record is its count, two address bytes, a type, the data and a checksum, so a count of 16
    // makes 21 bytes. Zero marks a tail with fewer than the 5 bytes a record needs.
    const size_t recordLength = pos + 5 <= length ? size_t{records[pos]} + 5 : 0;
    if (recordLength == 0 || pos + recordLength > length) {
      good = false;
      break;
    }
    uint8_t sum = 0;
    for (size_t i = 0; i < recordLength; ++i) {
      sum = static_cast<uint8_t>(sum + records[pos + i]);
    }
    good = sum == 0;
    pos += recordLength;
  }
  if (!good) {
    ++m_counters.badRecordFrames;
    return false;
  }

  // The first pass has proved every length, so this walk needs no bounds checks of its own.
  for (size_t pos = 0; pos < length;) {
    const uint8_t* record = records + pos;
    const uint8_t n = record[0];
    pos += size_t{n} + 5;
    // Tested before the index moves on: with unplugAtRecord 3, records 0 to 2 are in the flash and
    // record 3 is not. The true result means the frame was good; the caller sees the unplugging in
    // out.detach.
    if (m_faults.unplugAtRecord >= 0 && uint64_t(m_faults.unplugAtRecord) == m_recordIndex) {
      out.detach = SimDetach::kUnplug;
      return true;
    }
    ++m_recordIndex;
    ++m_counters.recordsProgrammed;
    const uint8_t type = record[3];
    const uint8_t* data = record + 4;
    if (type == flash::kDataRecord) {
      // After a type 2 record with data 10 00 the segment base is 0x10000, and a record at offset
      // 0x0020 lands at 0x10020 before the address mark is ORed in.
      const uint32_t address =
          (uint32_t{BigEndian16(record + 1)} + m_segmentBase + m_linearBase) | flash::kAddressMark;
      const uint64_t end = uint64_t{address} + n;
      // A record is placed whole or not at all: one whose last byte passes the end of the flash is
      // skipped entirely, which keeps Program within its pages.
      if (address >= flash::kBootFlashBoundary || address < flash::kImageBase ||
          end > uint64_t{flash::kImageBase} + flash::kImageSize) {
        ++m_counters.dataRecordsSkipped;  // boot flash or outside the program flash
        m_counters.lastSkippedAddress = address;
        continue;
      }
      m_flash.Program(address - flash::kImageBase, data, n);  // only clears bits
      m_counters.dataBytesProgrammed += n;
    } else if (type == flash::kExtendedLinearRecord && n >= 2) {
      m_linearBase = uint32_t{BigEndian16(data)} << 16;
      m_segmentBase = 0;
    } else if (type == flash::kExtendedSegmentRecord && n >= 2) {
      m_segmentBase = uint32_t{BigEndian16(data)} * flash::kSegmentScale;
      m_linearBase = 0;
    } else {
      // Besides other types, this takes address records with fewer than two data bytes, whose base
      // could not be read.
      m_linearBase = 0;
      m_segmentBase = 0;
    }
  }
  // Charged once for the batch and once for each record of any type, skipped ones included: 2 ms
  // and 50 us with 10 records make 2500 us.
  out.busyUs += m_timing.programBatchMs * 1000 + m_timing.programRecordUs * uint32_t(count);
  return true;
}
