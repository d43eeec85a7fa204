#pragma once
// Serves a SimTablet as a USB device over usbredir: in normal mode a composite device whose
// data interface (the sim's request interface) has 64-byte interrupt IN and OUT endpoints beside
// input-only interfaces; in bootloader mode a single HID interface with 64-byte interrupt IN and
// OUT endpoints. String 200 and RUN_APPLICATION make the device leave the bus and come back in
// the other mode after the restart time; an unplug fault makes it leave for good.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "guest/usbredir/RedirConnection.h"
#include "guest/usbredir/UsbDescriptors.h"
#include "sim/SimTablet.h"

class TabletRedirDevice final : public RedirConnection::Handler {
 public:
  using Clock = std::chrono::steady_clock;

  TabletRedirDevice(SimTablet& tablet, bool verbose, std::string serial = "0001");
  void Attach(RedirConnection* connection) { m_conn = connection; }

  // Runs what is due; returns the time of the next scheduled event (max() when none).
  Clock::time_point RunDue();

  // RedirConnection::Handler
  void OnHello() override;
  void OnDisconnectAck() override;
  void OnSetConfiguration(uint64_t id, uint8_t configuration) override;
  void OnGetConfiguration(uint64_t id) override;
  void OnSetAltSetting(uint64_t id, uint8_t interface, uint8_t alt) override;
  void OnGetAltSetting(uint64_t id, uint8_t interface) override;
  void OnStartInterruptReceiving(uint64_t id, uint8_t endpoint) override;
  void OnStopInterruptReceiving(uint64_t id, uint8_t endpoint) override;
  void OnControl(uint64_t id, const usb_redir_control_packet_header& header, const uint8_t* data,
                 int length) override;
  void OnInterruptOut(uint64_t id, uint8_t endpoint, const uint8_t* data, int length) override;

  // A slow bootloader: replies to frames with this command code (-1: every command) leave
  // `delayMs` later than the tablet's own timing says.
  void SetReplyDelay(uint32_t delayMs, int command) {
    m_replyDelayMs = delayMs;
    m_replyDelayCommand = command;
  }

  // Connects seen by the peer, for the log and the result file.
  uint32_t Connects() const { return m_connects; }

  // What became of the tablet's input reports on the USB side: handed to the host, still
  // waiting for the host to receive (it has not started or has stopped its interrupt IN
  // transfers), and how often the host started and stopped receiving. They tell a host that
  // never polled from one that polled and passed nothing on.
  struct InputCounters {
    uint32_t sent = 0;
    uint32_t waiting = 0;
    uint32_t receivingStarts = 0;
    uint32_t receivingStops = 0;
  };
  InputCounters Input() const;

 private:
  struct Endpoint {
    bool started = false;
    std::deque<SimReport> queue;
  };

  UsbDeviceLayout LayoutFor(SimMode mode) const;
  const HidInterfaceLayout* InterfaceByNumber(int number) const;
  int SimInterfaceOf(int usbInterface) const;
  void Connect();
  void Leave(SimDetach how);
  // Hands an output report to the tablet and sends what it answers.
  void Output(int simInterface, const uint8_t* data, size_t length);
  void HandleOutput(const SimOutput& out);
  void FlushInput(uint8_t endpoint);
  void Schedule(uint32_t delayMs, std::function<void()> action);
  bool AnswerStandard(const usb_redir_control_packet_header& h, std::vector<uint8_t>* reply,
                      SimDetach* detach);

  SimTablet& m_tablet;
  bool m_verbose;
  std::string m_serial;  // string 3, the serial number, the same in both modes (ASCII)
  RedirConnection* m_conn = nullptr;
  bool m_helloSeen = false;
  bool m_connected = false;
  bool m_awaitingAck = false;
  bool m_reconnectDue = false;  // restart time has passed while the ack was outstanding
  uint8_t m_configuration = 0;
  UsbDeviceLayout m_layout;
  std::vector<int> m_simNumbers;  // sim interface number per layout interface
  std::map<uint8_t, Endpoint> m_inEndpoints;
  std::multimap<Clock::time_point, std::function<void()>> m_events;
  uint32_t m_generation = 0;  // bumped on every leave: stale reply events are dropped
  uint32_t m_connects = 0;
  uint32_t m_reportsSent = 0;
  uint32_t m_receivingStarts = 0;
  uint32_t m_receivingStops = 0;
  uint32_t m_replyDelayMs = 0;
  int m_replyDelayCommand = -1;
};
