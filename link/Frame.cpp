/*
 * Builds stuffed wire frames from payloads and rebuilds payloads from received bytes. EncodeFrame
 * works out the whole size before it writes anything, while ParseReceivedBytes keeps its progress
 * in the caller's FrameReceiver. Both take the CRC over the plain payload, so stuffing never
 * changes it.
 */
#include "link/Frame.h"

#include "base/Crc16.h"

namespace {
bool NeedsStuffing(uint8_t byte) {
  return byte == frame::kSoh || byte == frame::kEot || byte == frame::kDle;
}
}  // namespace

size_t EncodeFrame(uint8_t* payload, size_t length, size_t payloadCapacity, uint8_t* out,
                   size_t outCapacity) {
  if (length + 2 > payloadCapacity) {
    return 0;
  }
  size_t frameLength = 2;  // SOH and EOT
  for (size_t i = 0; i < length; ++i) {
    frameLength += NeedsStuffing(payload[i]) ? 2 : 1;
  }
  const uint16_t crc = CalculateCrc(payload, static_cast<uint32_t>(length));
  const uint8_t crcLow = static_cast<uint8_t>(crc & 0xFF);
  const uint8_t crcHigh = static_cast<uint8_t>(crc >> 8);
  // The CRC bytes are stuffed like the payload: a CRC of 0x0410 adds 4 bytes here, one of 0x2233
  // adds 2.
  frameLength += (NeedsStuffing(crcLow) ? 2 : 1) + (NeedsStuffing(crcHigh) ? 2 : 1);
  if (frameLength > outCapacity) {
    return 0;
  }

  payload[length] = crcLow;
  payload[length + 1] = crcHigh;
  size_t n = 0;
  out[n++] = frame::kSoh;
  for (size_t i = 0; i < length + 2; ++i) {
    if (NeedsStuffing(payload[i])) {
      out[n++] = frame::kDle;
    }
    out[n++] = payload[i];
  }
  out[n++] = frame::kEot;
  return n;
}

void ParseReceivedBytes(FrameReceiver& rx, const uint8_t* bytes, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    if (rx.m_replyComplete) {
      return;  // the rest of this read is dropped
    }
    // The largest index written is 252. An overlong frame overwrites its own start, and an EOT met
    // at index 253 finds the index back at 0 and completes nothing.
    if (rx.m_rxIndex >= frame::kRxWrapIndex) {
      rx.m_rxIndex = 0;
    }
    const uint8_t byte = bytes[i];
    // An escaped byte is stored whatever its value, so 0x10 0x04 stores 0x04 and does not end the
    // frame.
    if (rx.m_escapePending) {
      rx.m_rxBuffer[rx.m_rxIndex++] = byte;
      rx.m_escapePending = false;
      continue;
    }
    switch (byte) {
      case frame::kSoh:
        rx.m_rxIndex = 0;
        break;
      case frame::kEot:
        // With fewer than two bytes stored, the CRC index would wrap below zero.
        if (rx.m_rxIndex >= 2) {
          const uint16_t stored = rx.m_rxIndex;
          const uint16_t expected =
              static_cast<uint16_t>(rx.m_rxBuffer[stored - 2] | (rx.m_rxBuffer[stored - 1] << 8));
          // Three stored bytes are the least for a reply: one of payload, then the CRC at 1 and 2.
          if (CalculateCrc(rx.m_rxBuffer, stored - 2u) == expected && stored >= 3) {
            rx.m_replyComplete = true;
          }
        }
        break;
      case frame::kDle:
        rx.m_escapePending = true;
        break;
      default:
        rx.m_rxBuffer[rx.m_rxIndex++] = byte;
        break;
    }
  }
}

const char* BootCommandName(uint8_t command) {
  switch (command) {
    case READ_BOOT_INFO:
      return "READ_BOOT_INFO";
    case ERASE_FLASH:
      return "ERASE_FLASH";
    case PROGRAM_FLASH:
      return "PROGRAM_FLASH";
    case READ_CRC:
      return "READ_CRC";
    case RUN_APPLICATION:
      return "RUN_APPLICATION";
    default:
      return nullptr;
  }
}

size_t ReplyDataNeeded(uint8_t command) {
  return command == READ_BOOT_INFO || command == READ_CRC ? 2 : 0;
}
