#pragma once
// The device end of a usbredir connection: a Unix socket to qemu's usb-redir chardev and the
// usbredir parser in its "USB host" role. Incoming packets are handed to a Handler; the send
// helpers queue packets that Pump writes out.
#include <cstdint>
#include <string>

#include <usbredirparser.h>

#include "guest/usbredir/UsbDescriptors.h"

class RedirConnection {
 public:
  class Handler {
   public:
    virtual ~Handler() = default;
    virtual void OnHello() = 0;
    virtual void OnReset() {}
    virtual void OnDisconnectAck() = 0;
    virtual void OnSetConfiguration(uint64_t id, uint8_t configuration) = 0;
    virtual void OnGetConfiguration(uint64_t id) = 0;
    virtual void OnSetAltSetting(uint64_t id, uint8_t interface, uint8_t alt) = 0;
    virtual void OnGetAltSetting(uint64_t id, uint8_t interface) = 0;
    virtual void OnStartInterruptReceiving(uint64_t id, uint8_t endpoint) = 0;
    virtual void OnStopInterruptReceiving(uint64_t id, uint8_t endpoint) = 0;
    virtual void OnControl(uint64_t id, const usb_redir_control_packet_header& header,
                           const uint8_t* data, int length) = 0;
    virtual void OnInterruptOut(uint64_t id, uint8_t endpoint, const uint8_t* data, int length) = 0;
  };

  explicit RedirConnection(Handler& handler, bool verbose);
  ~RedirConnection();
  RedirConnection(const RedirConnection&) = delete;
  RedirConnection& operator=(const RedirConnection&) = delete;

  // Connects to the socket, retrying until `timeoutMs` has passed. Sends our hello.
  bool Connect(const std::string& socketPath, int timeoutMs);
  int Fd() const { return m_fd; }
  // Reads what has arrived (dispatching packets) and writes what is queued. False once the
  // peer has gone.
  bool Pump(bool readable);
  bool HasOutput() const;

  // Interface and endpoint info, then device_connect, for `layout`.
  void SendConnect(const UsbDeviceLayout& layout);
  void SendDisconnect();
  void SendConfigurationStatus(uint64_t id, uint8_t status, uint8_t configuration);
  void SendAltSettingStatus(uint64_t id, uint8_t status, uint8_t interface, uint8_t alt);
  void SendInterruptReceivingStatus(uint64_t id, uint8_t status, uint8_t endpoint);
  void SendControlReply(uint64_t id, usb_redir_control_packet_header header, uint8_t status,
                        const uint8_t* data, int length);
  void SendInterruptOutDone(uint64_t id, uint8_t endpoint, int length);
  void SendInterruptIn(uint8_t endpoint, const uint8_t* data, int length);

  // The parser's socket I/O: bytes moved, 0 when the socket would block, -1 when it has gone.
  int RawRead(uint8_t* data, int count);
  int RawWrite(const uint8_t* data, int count);
  usbredirparser* parser() { return m_parser; }
  Handler& handler() { return m_handler; }
  bool verbose() const { return m_verbose; }

 private:
  Handler& m_handler;
  bool m_verbose;
  int m_fd = -1;
  bool m_gone = false;
  uint64_t m_inId = 0;
  usbredirparser* m_parser = nullptr;
};
