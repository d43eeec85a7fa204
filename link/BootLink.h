#pragma once
// The bootloader link: one command at a time, sent as a frame, retransmitted until a reply or
// give-up, reported to the window by posted messages. A link thread does all port traffic.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "hex/HexManager.h"
#include "link/Frame.h"
#include "link/HidPort.h"

class IWindowTarget;

// A 32-bit millisecond tick that wraps, as the retransmission deadline expects.
using TickSource = uint32_t (*)();
uint32_t SystemTickCount();

class CBootLink {
 public:
  explicit CBootLink(IHidBackend& backend);
  ~CBootLink();  // StopLink, release the device, free the hex lines
  CBootLink(const CBootLink&) = delete;
  CBootLink& operator=(const CBootLink&) = delete;

  bool SendCommand(uint8_t command, uint16_t retries, uint16_t timeoutMs);
  void GetProgress(int32_t* done, int32_t* total);
  void ClosePort();
  // Asks the link thread to leave its loop and waits for it, at most 1000 ms.
  void StopLink();
  // Starts the link thread unless one runs (clears m_stop first).
  void StartLink();
  bool HasThread() const;

  IWindowTarget* m_notifyWnd = nullptr;
  CHexManager m_hexManager;
  CHidPort m_hidPort;

  // For tests: the tick the deadline runs on.
  void SetTickSource(TickSource source) { m_tick = source; }

 private:
  void LinkThreadProc();
  void HandleResponse();
  void ServiceTransmit();
  bool ArmCommand(uint8_t command, uint16_t retries, uint16_t timeoutMs);  // under m_txMutex

  // ... fields owned by the implementation
  TickSource m_tick = &SystemTickCount;
};
