#include "link/BootLink.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/DebugOutput.h"
#include "hex/FlashModel.h"
#include "link/WindowTarget.h"

namespace {
// The largest payload whose frame fits the transmit buffer even if every byte, CRC included,
// has to be stuffed: SOH + 2 * (payload + 2) + EOT <= 1000. Eleven records of 40 data bytes
// (45 bytes each) and the command byte fit.
constexpr size_t kMaxPayload = (frame::kTxBufferSize - 2) / 2 - 2;
constexpr int kRecordsPerBatch = 11;
constexpr size_t kReadBufferSize = 256;

bool IsReportedCommand(uint8_t code) {
  return code >= READ_BOOT_INFO && code <= READ_CRC;
}

void PutLittleEndian(uint8_t* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

// The deadline has passed when `now` lies after it. Compared as a signed distance, so a
// deadline beyond the wrap of the 32-bit tick still waits its full time.
bool DeadlinePassed(uint32_t now, uint32_t deadline) {
  return static_cast<int32_t>(now - deadline) > 0;
}
}  // namespace

uint32_t SystemTickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

CBootLink::CBootLink(IHidBackend& backend) : m_hidPort(backend) {}

CBootLink::~CBootLink() {
  StopLink();
  m_hidPort.CloseDevice();
  m_hexManager.Clear();
  HexLineList().swap(m_hexManager.m_hexLines);
}

bool CBootLink::BuildPayload(uint8_t command, size_t* length) {
  m_payload[0] = command;
  switch (command) {
    case READ_BOOT_INFO:
    case ERASE_FLASH:
    case RUN_APPLICATION:
      *length = 1;
      return true;
    case PROGRAM_FLASH: {
      if (m_rewindRecords) {
        if (!m_hexManager.ResetHexFilePointer()) {
          return false;
        }
        m_recordsEnded = false;
      }
      // Programming ends at the first line that gives no record (the end of the list, a line
      // without a colon, a lone colon, a record too big for the walk's buffer), wherever in a
      // batch it lies: the checksum walk ends there too, so what is programmed is exactly what
      // is checked. A record the batch has no room left for goes first in the next batch.
      size_t n = 1;
      for (int i = 0; i < kRecordsPerBatch && !m_recordsEnded; ++i) {
        const size_t cursor = m_hexManager.m_cursor;
        const size_t room = std::min(kMaxPayload - n, flash::kRecordBufferSize);
        const uint16_t got = m_hexManager.ReadNextRecord(m_payload + n, room);
        if (got == 0) {
          m_recordsEnded = n == 1 || m_hexManager.m_cursor != cursor;
          break;
        }
        n += got;
      }
      if (n == 1) {
        return false;  // no record left
      }
      *length = n;
      return true;
    }
    case READ_CRC: {
      uint32_t start = 0;
      uint32_t progLen = 0;
      uint16_t crc = 0;
      m_hexManager.VerifyFlash(&start, &progLen, &crc);
      PutLittleEndian(m_payload + 1, start, 4);
      PutLittleEndian(m_payload + 5, progLen, 4);
      PutLittleEndian(m_payload + 9, crc, 2);
      *length = 11;
      return true;
    }
    default:
      return false;
  }
}

bool CBootLink::SendCommand(uint8_t command, uint16_t retries, uint16_t timeoutMs) {
  bool armed = false;
  {
    std::lock_guard<std::mutex> lock(m_txMutex);
    armed = ArmLocked(command, retries, timeoutMs);
  }
  if (armed) {
    m_hidPort.WakeReader();  // the link thread sends it now, not after its wait
  }
  return armed;
}

bool CBootLink::ArmLocked(uint8_t command, uint16_t retries, uint16_t timeoutMs) {
  m_txLength = 0;
  m_txCommand = 0;
  m_command = command;
  size_t length = 0;
  if (!BuildPayload(command, &length)) {
    return false;
  }
  const size_t frameLength =
      EncodeFrame(m_payload, length, sizeof m_payload, m_txBuffer, sizeof m_txBuffer);
  if (frameLength == 0) {
    return false;
  }
  m_txLength = static_cast<uint16_t>(frameLength);
  m_txCommand = command;
  if (command == RUN_APPLICATION) {
    retries = kRunRetries;
    timeoutMs = kRunTimeoutMs;
  }
  m_retryTotal = retries;
  m_timeoutMs = timeoutMs;
  ++m_armNumber;
  m_retriesLeft = retries;  // last: the frame is whole before it becomes visible
  return true;
}

void CBootLink::GetProgress(int32_t* done, int32_t* total) {
  std::lock_guard<std::mutex> lock(m_txMutex);
  switch (m_command.load()) {
    case PROGRAM_FLASH:
      *done = m_hexManager.m_recordsRead;
      *total = m_hexManager.m_totalRecords;
      break;
    case READ_BOOT_INFO:
    case ERASE_FLASH:
    case READ_CRC:
    case RUN_APPLICATION:
      *done = int32_t{m_retryTotal} - int32_t{m_retriesLeft};
      *total = m_retryTotal;
      break;
    default:
      break;
  }
}

bool CBootLink::LoadImage(HexLineList lines) {
  std::lock_guard<std::mutex> lock(m_txMutex);
  m_hexManager.Clear();
  m_hexManager.m_hexLines = std::move(lines);
  m_hexManager.m_totalRecords = static_cast<int32_t>(m_hexManager.m_hexLines.size());
  m_hexManager.m_cursor = 0;
  return !m_hexManager.m_hexLines.empty();
}

bool CBootLink::LoadBorrowedImage(const HexLineList* lines) {
  std::lock_guard<std::mutex> lock(m_txMutex);
  m_hexManager.Borrow(lines);
  m_hexManager.m_totalRecords = static_cast<int32_t>(m_hexManager.Lines().size());
  m_hexManager.m_cursor = 0;
  return !m_hexManager.Lines().empty();
}

bool CBootLink::VerifyImage(uint32_t* start, uint32_t* length, uint16_t* crc) {
  std::lock_guard<std::mutex> lock(m_txMutex);
  return m_hexManager.VerifyFlash(start, length, crc);
}

void CBootLink::ClosePort() {
  m_hidPort.CloseDevice();
}

void CBootLink::StartLink() {
  if (m_thread.joinable()) {
    return;
  }
  m_stop = false;
  {
    std::lock_guard<std::mutex> lock(m_exitMutex);
    m_threadExited = false;
  }
  {
    // A new thread awaits no reply to a frame sent on an earlier connection: the armed
    // command goes out at once instead of after the old frame's deadline.
    std::lock_guard<std::mutex> lock(m_txMutex);
    m_txState = 0;
    m_noResponse = false;
  }
  m_inFlight = 0;
  m_thread = std::thread(&CBootLink::LinkThreadProc, this);
}

void CBootLink::StopLink() {
  if (!m_thread.joinable()) {
    return;
  }
  m_stop = true;
  m_hidPort.WakeReader();
  {
    std::unique_lock<std::mutex> lock(m_exitMutex);
    // The wake ends the thread's wait, so it leaves well inside the first wait. Should a
    // backend block longer, keep waiting: the thread still uses the link and its port, so
    // neither ending it nor letting it run on is safe.
    while (!m_exitCv.wait_for(lock, std::chrono::milliseconds(kStopWaitMs),
                              [this] { return m_threadExited; })) {
      DebugOutput("CBootLink::StopLink: the link thread has not left its loop yet\n");
    }
  }
  m_thread.join();
}

bool CBootLink::HasThread() const {
  return m_thread.joinable();
}

bool CBootLink::IsCommandPending() const {
  return m_retriesLeft != 0 || m_txState != 0;
}

void CBootLink::LinkThreadProc() {
  uint8_t buffer[kReadBufferSize];
  while (!m_stop) {
    const int count = m_hidPort.ReadReport(buffer, ReadWaitMs());
    ParseReceivedBytes(m_rx, buffer, static_cast<uint16_t>(count));
    if (m_rx.m_replyComplete && !IsReplyInFlight()) {
      // Not the reply to the command in flight: nothing changes, its retransmission goes on.
      char text[128];
      std::snprintf(text, sizeof text,
                    "CBootLink: frame with command byte %02X and %u data bytes ignored (in "
                    "flight: %u)\n",
                    m_rx.m_rxBuffer[0], static_cast<unsigned>(ReplyDataLength()),
                    static_cast<unsigned>(m_inFlight));
      DebugOutput(text);
      m_rx.m_replyComplete = false;
    }
    if (m_rx.m_replyComplete) {
      m_inFlight = 0;  // answered: a second reply to it is no reply
      {
        // The reply ends the command whose frame went out. A command the window armed after
        // that and has not sent yet (none of its transmissions made) cannot be answered by
        // it: that command stands, and goes out next.
        std::lock_guard<std::mutex> lock(m_txMutex);
        const bool armedUnsent = m_retriesLeft != 0 && m_retriesLeft == m_retryTotal;
        m_txState = 0;
        if (!armedUnsent) {
          m_retriesLeft = 0;
        }
      }
      // An answered command is never reported as given up, even when the answer came to its
      // final transmission after the give-up was raised.
      m_noResponse = false;
      m_rx.m_replyComplete = false;
      HandleResponse();
    } else if (m_noResponse) {
      m_noResponse = false;
      m_inFlight = 0;  // given up: a reply that comes later answers nothing
      const uint8_t command = m_command;
      IWindowTarget* window = m_notifyWnd;
      if (IsReportedCommand(command) && window != nullptr) {
        window->PostWindowMessage(WM_BOOT_NO_RESPONSE, command, nullptr, 0);
      }
    }
    ServiceTransmit();
  }
  std::lock_guard<std::mutex> lock(m_exitMutex);
  m_threadExited = true;
  m_exitCv.notify_all();
}

int CBootLink::ReadWaitMs() {
  std::lock_guard<std::mutex> lock(m_txMutex);
  if (m_noResponse) {
    return kHidReadTimeoutMs;  // the last chance of a reply before the give-up is reported
  }
  if (m_txState == 0) {
    return m_retriesLeft != 0 ? 0 : -1;  // armed: at once; idle: until something happens
  }
  if (m_retriesLeft == 0) {
    return kHidReadTimeoutMs;  // after the last transmission, before the give-up is raised
  }
  // Until the retransmission falls due (one tick past the deadline), but at most one read
  // time: the tick source may run faster than the system's clock.
  const int32_t remaining = static_cast<int32_t>(m_retransmitDeadline - m_tick());
  if (remaining < 0) {
    return 0;
  }
  return std::min<int32_t>(remaining + 1, kHidReadTimeoutMs);
}

size_t CBootLink::ReplyDataLength() const {
  // m_rxIndex counts the payload (command byte and data) and the two CRC bytes.
  return static_cast<size_t>(m_rx.m_rxIndex) - 3;
}

bool CBootLink::IsReplyInFlight() const {
  // A reply too short for its command would be read as zeros (a READ_CRC reply without data as
  // CRC 0000): it is no reply, like a frame for another command.
  return m_rx.m_rxBuffer[0] == m_inFlight && ReplyDataLength() >= ReplyDataNeeded(m_inFlight);
}

void CBootLink::PostResponse(uint8_t code) {
  IWindowTarget* window = m_notifyWnd;
  if (window == nullptr) {
    return;
  }
  // The reply data: payload bytes after the code. At least kMinReplyDataSize bytes go to the
  // window, zero beyond the reply's own data, so the two bytes the window reads are always
  // there (a reply whose command reads them carries them: IsReplyInFlight).
  const size_t dataLength = ReplyDataLength();
  uint8_t data[frame::kRxBufferSize] = {};
  std::memcpy(data, m_rx.m_rxBuffer + 1, dataLength);
  window->PostWindowMessage(WM_BOOT_RESPONSE, code, data, std::max(dataLength, kMinReplyDataSize));
}

void CBootLink::HandleResponse() {
  const uint8_t code = m_rx.m_rxBuffer[0];
  switch (code) {
    case READ_BOOT_INFO:
    case ERASE_FLASH:
    case READ_CRC:
      PostResponse(code);
      break;
    case PROGRAM_FLASH: {
      bool armed = false;
      {
        // Under the lock, so a PROGRAM_FLASH from the window cannot see the cleared flag.
        std::lock_guard<std::mutex> lock(m_txMutex);
        if (m_retriesLeft != 0) {
          // The window has armed a command of its own since (a PROGRAM_FLASH from the first
          // record, say): following up this reply would replace it before it goes out.
          break;
        }
        m_rewindRecords = false;
        armed = ArmLocked(PROGRAM_FLASH, m_retryTotal, m_timeoutMs);
        m_rewindRecords = true;
      }
      if (!armed) {
        PostResponse(PROGRAM_FLASH);
      }
      break;
    }
    default:
      break;
  }
}

void CBootLink::ServiceTransmit() {
  uint8_t frameCopy[frame::kTxBufferSize];
  uint16_t length = 0;
  bool again = false;
  uint8_t command = 0;
  uint16_t transmission = 0;
  uint16_t total = 0;
  {
    std::lock_guard<std::mutex> lock(m_txMutex);
    const uint32_t now = m_tick();
    if (m_txState == 0) {
      if (m_retriesLeft == 0) {
        return;
      }
      m_txState = 1;
    } else {
      if (m_retriesLeft == 0) {
        m_noResponse = true;  // given up on the first pass after the last transmission
        m_txState = 0;
        return;
      }
      if (!DeadlinePassed(now, m_retransmitDeadline)) {
        return;
      }
      again = true;
      command = m_command;
      total = m_retryTotal;
      transmission = static_cast<uint16_t>(total - m_retriesLeft + 1);
    }
    m_retransmitDeadline = now + m_timeoutMs;
    --m_retriesLeft;
    m_inFlight = m_txCommand;  // the frame that goes out now is the one a reply must answer
    length = m_txLength;
    std::memcpy(frameCopy, m_txBuffer, length);
    m_sentNumber = m_armNumber;
    m_writing = true;
  }
  if (again && m_retransmitted)
    m_retransmitted(command, transmission, total);
  // Sent outside the lock: the copy is one whole frame, and the window's thread is not held
  // up by the (synchronous) report writes.
  const bool written = m_hidPort.WriteReports(frameCopy, length);
  {
    std::lock_guard<std::mutex> lock(m_txMutex);
    m_writing = false;
    m_written = written;
  }
  m_writeCv.notify_all();
}

CBootLink::FrameWrite CBootLink::AwaitFrameWrite(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_txMutex);
  // The command armed last; its frame goes out only while a link thread runs.
  const uint64_t number = m_armNumber;
  const auto ended = [&] { return number != 0 && m_sentNumber == number && !m_writing; };
  if (m_thread.joinable()) {
    m_writeCv.wait_for(lock, timeout, ended);
  }
  if (!ended()) {
    return FrameWrite::kPending;
  }
  return m_written ? FrameWrite::kWritten : FrameWrite::kFailed;
}
