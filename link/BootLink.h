#pragma once
// The bootloader link: one command at a time, sent as a frame, retransmitted until a reply or
// give-up, reported to the window by posted messages. A link thread does all port traffic.
//
// Threads: the window's thread starts and stops the link, issues commands and reads progress;
// the link thread reads, receives frames, (re)transmits, issues the follow-up PROGRAM_FLASH
// batches and posts WM_BOOT_RESPONSE / WM_BOOT_NO_RESPONSE.
//
// A frame is the reply to the command in flight only when its command byte is that command's
// code and it carries the data that command's reply reads: any other frame (a stray one, one
// too short, a late copy of a reply already taken, a reply to a command replaced before it was
// answered) changes nothing, and the retransmission goes on.
// The command in flight is the one whose frame went out last, until its reply or its give-up;
// once answered, a second reply to it is no reply either. Replies carry no sequence number, so
// a late copy of one PROGRAM_FLASH batch's reply is taken for the next batch's. The link thread
// waits in its read of the port, which ends when a report arrives, when the window's thread arms a
// command or asks it to stop (both wake the read), or when a retransmission falls due. Every field
// both threads touch is atomic or guarded by m_txMutex, which also keeps a frame from being
// replaced while it is copied out for sending. The reply data of WM_BOOT_RESPONSE is copied by the
// window target, so the window reads it safely whatever the link thread receives meanwhile.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "hex/HexManager.h"
#include "link/CommandTiming.h"
#include "link/Frame.h"
#include "link/HidPort.h"

class IWindowTarget;

// A 32-bit millisecond tick that wraps after about 49.7 days.
using TickSource = std::function<uint32_t()>;
uint32_t SystemTickCount();

class CBootLink {
 public:
  static constexpr int kStopWaitMs = 1000;  // StopLink's first wait for the thread
  // RUN_APPLICATION goes out exactly once, whatever the caller passes.
  static constexpr uint16_t kRunRetries = timing::kRunApplication.retries;
  static constexpr uint16_t kRunTimeoutMs = timing::kRunApplication.timeoutMs;
  static constexpr size_t kMinReplyDataSize = 2;  // reply data handed to the window, at least

  explicit CBootLink(IHidBackend& backend);
  ~CBootLink();  // StopLink, release the device, free the hex lines
  CBootLink(const CBootLink&) = delete;
  CBootLink& operator=(const CBootLink&) = delete;

  // Builds the command's frame and arms it with `retries` transmissions `timeoutMs` apart,
  // replacing whatever command is pending. False (nothing armed) for a code outside 1..5, a
  // PROGRAM_FLASH with no record left, or a payload too big for the frame buffers.
  bool SendCommand(uint8_t command, uint16_t retries, uint16_t timeoutMs);
  // Progress of the current command: records handed out of all lines for PROGRAM_FLASH,
  // transmissions made of those granted for the others; nothing written for other codes.
  void GetProgress(int32_t* done, int32_t* total);
  void ClosePort();
  // Asks the link thread to leave its loop and joins it. The request wakes the thread's wait,
  // so the wait normally ends well inside kStopWaitMs; past that it keeps waiting (with a
  // debug trace) rather than leave a thread using the link.
  // Returns at once when no thread runs.
  void StopLink();
  // Starts the link thread unless one runs (clears the stop request first).
  void StartLink();
  bool HasThread() const;  // window's thread only
  // True while a command is armed or awaits its reply (neither replied to nor given up).
  bool IsCommandPending() const;
  // How the latest transmission of the command armed last went to the port.
  enum class FrameWrite {
    kWritten,  // every report of its frame was written
    kFailed,   // a report could not be written (or no device was held): the frame did not leave
    kPending,  // not sent yet, or still being written, when the wait ended; or no link thread
  };
  // Waits, at most `timeout`, until the frame of the command armed last has been written to the
  // port or its write has failed. GetProgress counts a transmission as it starts; a caller that
  // stops the link once a frame is out (a stop's wake cancels a write still pending on some
  // systems) waits for this instead. Window's thread.
  FrameWrite AwaitFrameWrite(std::chrono::milliseconds timeout);
  // Whether the port holds a device. Any thread.
  bool HoldsDevice() const { return m_hidPort.HoldsDevice(); }
  // Takes `lines` as the image to program, the record cursor at its first line, in place of
  // whatever was loaded. False when there is no line. The window's thread, while the link
  // thread may run: the list is replaced under the lock the link thread reads records under.
  bool LoadImage(HexLineList lines);
  // The same with lines owned elsewhere, alive and unchanged until the link is stopped and
  // another image loaded (CHexManager::Borrow): tablets updated at once share one image.
  bool LoadBorrowedImage(const HexLineList* lines);
  // Start address, length and CRC-16 of the flash image of the loaded lines (VerifyFlash).
  // False when the image cannot be checked.
  bool VerifyImage(uint32_t* start, uint32_t* length, uint16_t* crc);
  // The lines loaded, for reading while no link thread runs (tests, messages).
  const CHexManager& HexManager() const { return m_hexManager; }
  // The code of the command armed last (0 before any): the stage GetProgress tells about.
  uint8_t CurrentCommand() const { return m_command.load(); }

  // The window that gets the two messages. Set while no link thread runs.
  std::atomic<IWindowTarget*> m_notifyWnd{nullptr};
  CHidPort m_hidPort;

  // The tick the retransmission deadline runs on. Set while no link thread runs.
  void SetTickSource(TickSource source) { m_tick = std::move(source); }
  // Told on the link thread before a command goes out again for want of a reply: the
  // command, which transmission this is and of how many. Set while no link thread runs.
  using RetransmitObserver =
      std::function<void(uint8_t command, uint16_t transmission, uint16_t total)>;
  void SetRetransmitObserver(RetransmitObserver observer) { m_retransmitted = std::move(observer); }

 private:
  // The image being programmed: filled by LoadImage, read by the link thread under m_txMutex.
  CHexManager m_hexManager;
  void LinkThreadProc();
  // How long the link thread's next read may wait: until a report, a wake (a command armed,
  // a stop) or, with a transmission awaiting its reply, the retransmission deadline.
  int ReadWaitMs();
  void HandleResponse();
  void ServiceTransmit();
  void PostResponse(uint8_t code);
  // The complete frame in m_rx: its data bytes after the command byte, and whether it is the
  // reply to the command in flight (its code, and the data that command's reply carries).
  size_t ReplyDataLength() const;
  bool IsReplyInFlight() const;
  bool ArmLocked(uint8_t command, uint16_t retries, uint16_t timeoutMs);  // under m_txMutex
  bool BuildPayload(uint8_t command, size_t* length);                     // under m_txMutex

  std::thread m_thread;

  // The frame being armed and sent: built and copied out only under m_txMutex.
  std::mutex m_txMutex;
  uint8_t m_payload[frame::kPayloadBufferSize] = {};
  uint8_t m_txBuffer[frame::kTxBufferSize] = {};
  uint16_t m_txLength = 0;
  uint8_t m_txCommand = 0;  // the command of the frame in m_txBuffer; 0 for none
  // The writes of the frames, for AwaitFrameWrite: each command armed gets the next number; the
  // number of the frame sent last, whether its write is still going on, and how it went.
  uint64_t m_armNumber = 0;
  uint64_t m_sentNumber = 0;
  bool m_writing = false;
  bool m_written = false;
  std::condition_variable m_writeCv;  // told when a write ends, under m_txMutex

  // The command whose frame went out last, awaiting its reply; 0 once answered or given up.
  // Link thread only (and StartLink before the thread runs).
  uint8_t m_inFlight = 0;

  // Receiver state: link thread only.
  FrameReceiver m_rx;

  std::atomic<uint16_t> m_retriesLeft{0};
  std::atomic<uint8_t> m_command{0};
  bool m_noResponse = false;  // link thread only
  std::atomic<int32_t> m_txState{0};
  std::atomic<uint16_t> m_retryTotal{0};
  std::atomic<uint16_t> m_timeoutMs{0};
  bool m_rewindRecords = true;  // guarded by m_txMutex
  bool m_recordsEnded = false;  // a line gave no record since the rewind; guarded by m_txMutex
  std::atomic<bool> m_stop{false};
  uint32_t m_retransmitDeadline = 0;  // link thread only

  std::mutex m_exitMutex;
  std::condition_variable m_exitCv;
  bool m_threadExited = false;  // guarded by m_exitMutex

  TickSource m_tick = &SystemTickCount;
  RetransmitObserver m_retransmitted;
};
