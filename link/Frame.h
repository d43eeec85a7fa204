#pragma once
// The bootloader's wire frame: SOH, the DLE-stuffed payload and its CRC-16 (low byte first),
// EOT. Requests and replies share it.
#include <cstddef>
#include <cstdint>

namespace frame {
constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kDle = 0x10;

constexpr size_t kPayloadBufferSize = 1000;  // payload being built plus its two CRC bytes
constexpr size_t kTxBufferSize = 1000;       // the stuffed frame
constexpr size_t kRxBufferSize = 256;
constexpr uint16_t kRxWrapIndex = 253;  // the receive index wraps to 0 here
}  // namespace frame

enum BootCommand : uint8_t {
  READ_BOOT_INFO = 1,
  ERASE_FLASH = 2,
  PROGRAM_FLASH = 3,
  READ_CRC = 4,
  RUN_APPLICATION = 5,
};

// The command's name as the protocol writes it ("READ_BOOT_INFO"); null for an unknown code.
const char* BootCommandName(uint8_t command);

// The data bytes a reply to `command` must carry after its command byte to be its reply: the
// two information bytes of READ_BOOT_INFO, the two CRC bytes of READ_CRC, none for the others.
size_t ReplyDataNeeded(uint8_t command);

// Appends the CRC of the `length` payload bytes behind them in `payload` (whose buffer holds
// `payloadCapacity` bytes) and writes the stuffed frame into `out`. Returns the frame's length,
// or 0 with nothing written to `out` when the payload and its CRC, or the stuffed frame, would
// not fit their buffers.
size_t EncodeFrame(uint8_t* payload, size_t length, size_t payloadCapacity, uint8_t* out,
                   size_t outCapacity);

// The receiving state machine. Bytes may arrive in any pieces; the state carries over.
struct FrameReceiver {
  uint8_t m_rxBuffer[frame::kRxBufferSize] = {};
  uint16_t m_rxIndex = 0;
  bool m_escapePending = false;
  // A frame with a good CRC lies in m_rxBuffer: payload at 0 .. m_rxIndex - 3, then its CRC.
  // While set, input is dropped; the owner clears it once the reply has been taken up.
  bool m_replyComplete = false;
};

void ParseReceivedBytes(FrameReceiver& receiver, const uint8_t* bytes, uint16_t count);
