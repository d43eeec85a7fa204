/*
 * Joins a Unix stream socket to the usbredir parser library. Connect opens the socket, installs
 * the callbacks and gets the hello sent; from then on Pump drives everything. Reading makes the
 * parser fetch bytes through RawRead and call back, inside Pump, for each complete packet, and the
 * callbacks pass it on to the Handler. The Send functions only queue packets in the parser, so
 * nothing reaches the peer until a Pump call drains the queue through RawWrite. Once m_gone is set
 * by a failed read or write, Pump returns false from then on.
 */
#include "guest/usbredir/RedirConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {
// Undoes the `priv = this` set in Connect. The parser keeps that raw pointer, so the object has to
// stay at one address for as long as the parser lives.
RedirConnection* Self(void* priv) {
  return static_cast<RedirConnection*>(priv);
}

void Log(void* priv, int level, const char* msg) {
  // Parser log levels grow with detail, so errors and warnings print at any setting and the
  // chattier levels need the verbose flag.
  if (Self(priv)->verbose() || level <= usbredirparser_warning) {
    std::fprintf(stderr, "usbredir: %s\n", msg);
  }
}

// Endpoint address to usbredir's endpoint index: OUT 0..15, IN 16..31.
int EndpointIndex(uint8_t address) {
  // Bit 7, the direction, moves down to bit 4: 0x81 gives 0x10 | 1 = 17, and 0x02 stays 2.
  return ((address & 0x80) >> 3) | (address & 0x0F);
}

int ReadCb(void* priv, uint8_t* data, int count) {
  return Self(priv)->RawRead(data, count);
}
int WriteCb(void* priv, uint8_t* data, int count) {
  return Self(priv)->RawWrite(data, count);
}

void HelloCb(void* priv, usb_redir_hello_header*) {
  Self(priv)->handler().OnHello();
}
void ResetCb(void* priv) {
  Self(priv)->handler().OnReset();
}
void DisconnectAckCb(void* priv) {
  Self(priv)->handler().OnDisconnectAck();
}
void SetConfigurationCb(void* priv, uint64_t id, usb_redir_set_configuration_header* h) {
  Self(priv)->handler().OnSetConfiguration(id, h->configuration);
}
void GetConfigurationCb(void* priv, uint64_t id) {
  Self(priv)->handler().OnGetConfiguration(id);
}
void SetAltSettingCb(void* priv, uint64_t id, usb_redir_set_alt_setting_header* h) {
  Self(priv)->handler().OnSetAltSetting(id, h->interface, h->alt);
}
void GetAltSettingCb(void* priv, uint64_t id, usb_redir_get_alt_setting_header* h) {
  Self(priv)->handler().OnGetAltSetting(id, h->interface);
}
void StartInterruptCb(void* priv, uint64_t id, usb_redir_start_interrupt_receiving_header* h) {
  Self(priv)->handler().OnStartInterruptReceiving(id, h->endpoint);
}
void StopInterruptCb(void* priv, uint64_t id, usb_redir_stop_interrupt_receiving_header* h) {
  Self(priv)->handler().OnStopInterruptReceiving(id, h->endpoint);
}
void CancelCb(void*, uint64_t) {}  // every packet is answered at once
void ControlCb(void* priv, uint64_t id, usb_redir_control_packet_header* h, uint8_t* data,
               int length) {
  // The handler only borrows `data`. The parser gives ownership of the buffer to this callback,
  // which frees it right after the call, so a handler must copy whatever it wants to keep.
  Self(priv)->handler().OnControl(id, *h, data, length);
  if (data)
    usbredirparser_free_packet_data(Self(priv)->parser(), data);
}
void InterruptCb(void* priv, uint64_t id, usb_redir_interrupt_packet_header* h, uint8_t* data,
                 int length) {
  // A packet naming an IN endpoint is not passed on, yet its buffer still has to be freed below.
  if (!(h->endpoint & 0x80)) {
    Self(priv)->handler().OnInterruptOut(id, h->endpoint, data, length);
  }
  if (data)
    usbredirparser_free_packet_data(Self(priv)->parser(), data);
}
}  // namespace

RedirConnection::RedirConnection(Handler& handler, bool verbose)
    : m_handler(handler), m_verbose(verbose) {}

RedirConnection::~RedirConnection() {
  // Either member may be unset here, because Connect can fail before it creates the parser or with
  // no socket open.
  if (m_parser)
    usbredirparser_destroy(m_parser);
  if (m_fd >= 0)
    ::close(m_fd);
}

bool RedirConnection::Connect(const std::string& socketPath, int timeoutMs) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The `>=` keeps room for the terminating zero that the copy below includes. On Linux, where
  // sun_path has 108 bytes, the longest accepted path is 107.
  if (socketPath.size() >= sizeof(addr.sun_path))
    return false;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Each attempt gets a new socket, since the one that failed to connect has been closed.
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
      return false;
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
      break;
    ::close(m_fd);
    // Keeps the destructor from closing the same descriptor a second time if the deadline ends the
    // loop.
    m_fd = -1;
    // Tested after the attempt, so a timeout of 0 still tries once. With 120 ms and attempts that
    // fail at once, tries fall at about 0, 50, 100 and 150 ms, and the last one gives up.
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  m_parser = usbredirparser_create();
  // All callbacks have to be in place before usbredirparser_init, which may already log and which
  // queues the hello.
  m_parser->priv = this;
  m_parser->log_func = Log;
  m_parser->read_func = ReadCb;
  m_parser->write_func = WriteCb;
  m_parser->hello_func = HelloCb;
  m_parser->reset_func = ResetCb;
  m_parser->device_disconnect_ack_func = DisconnectAckCb;
  m_parser->set_configuration_func = SetConfigurationCb;
  m_parser->get_configuration_func = GetConfigurationCb;
  m_parser->set_alt_setting_func = SetAltSettingCb;
  m_parser->get_alt_setting_func = GetAltSettingCb;
  m_parser->start_interrupt_receiving_func = StartInterruptCb;
  m_parser->stop_interrupt_receiving_func = StopInterruptCb;
  m_parser->cancel_data_packet_func = CancelCb;
  m_parser->control_packet_func = ControlCb;
  m_parser->interrupt_packet_func = InterruptCb;

  uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
  // qemu-xhci refuses a device whose peer lacks 32-bit bulk lengths.
  usbredirparser_caps_set_cap(caps, usb_redir_cap_connect_device_version);
  // A capability takes effect only if both peers announce it. Without this one the peer sends no
  // disconnect ack, and OnDisconnectAck, on which a handler may wait before it reconnects, would
  // not be called.
  usbredirparser_caps_set_cap(caps, usb_redir_cap_device_disconnect_ack);
  usbredirparser_caps_set_cap(caps, usb_redir_cap_ep_info_max_packet_size);
  usbredirparser_caps_set_cap(caps, usb_redir_cap_64bits_ids);
  usbredirparser_caps_set_cap(caps, usb_redir_cap_32bits_bulk_length);
  usbredirparser_init(m_parser, "vbl-usbredir-device 1", caps, USB_REDIR_CAPS_SIZE,
                      usbredirparser_fl_usb_host);
  // Writes the hello that usbredirparser_init queued. Nothing is read yet: the peer's own hello is
  // handled by a later Pump(true).
  return Pump(false);
}

int RedirConnection::RawRead(uint8_t* data, int count) {
  const ssize_t n = ::recv(m_fd, data, static_cast<size_t>(count), MSG_DONTWAIT);
  if (n > 0)
    return static_cast<int>(n);
  // A result of 0 means the peer closed the stream. It must not reach the errno test, as errno is
  // not set then, so it falls through to the m_gone case.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    return 0;
  m_gone = true;  // end of stream or a socket error
  return -1;
}

int RedirConnection::RawWrite(const uint8_t* data, int count) {
  // A short count is fine, because the parser keeps the rest queued. MSG_NOSIGNAL makes a vanished
  // peer show up as an error here instead of a SIGPIPE that would end the process.
  const ssize_t n = ::send(m_fd, data, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0)
    return static_cast<int>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
    return 0;
  m_gone = true;
  return -1;
}

bool RedirConnection::HasOutput() const {
  return m_parser && usbredirparser_has_data_to_write(m_parser) > 0;
}

bool RedirConnection::Pump(bool readable) {
  if (m_gone || !m_parser)
    return false;
  if (readable) {
    // Handlers run inside this call, so the answers they queue are written by the loop below in
    // the same Pump. Only an I/O error ends the connection; a parse error leaves it in use.
    const int r = usbredirparser_do_read(m_parser);
    if (r == usbredirparser_read_io_error)
      m_gone = true;
  }
  // m_gone is tested on each pass because RawWrite can set it. The loop ends only when the queue
  // is empty or the connection has failed, so Pump blocks while the peer does not read.
  while (!m_gone && usbredirparser_has_data_to_write(m_parser) > 0) {
    if (usbredirparser_do_write(m_parser) != 0)
      break;
    // Data left after a successful write means the socket buffer is full. Waiting up to 100 ms for
    // room keeps the loop from spinning.
    if (usbredirparser_has_data_to_write(m_parser) > 0) {
      pollfd p{m_fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
  }
  return !m_gone;
}

void RedirConnection::SendConnect(const UsbDeviceLayout& layout) {
  usb_redir_interface_info_header info{};
  info.interface_count = static_cast<uint32_t>(layout.interfaces.size());
  usb_redir_ep_info_header ep{};
  // Zero would mean a control endpoint, so unused slots have to be marked invalid explicitly.
  std::memset(ep.type, usb_redir_type_invalid, sizeof(ep.type));
  // Endpoint 0 works in both directions and so fills slot 0 (OUT) and slot 16 (IN). Its 64 bytes
  // match the ep0 packet size in usbdesc::Device.
  ep.type[0] = usb_redir_type_control;
  ep.type[16] = usb_redir_type_control;
  ep.max_packet_size[0] = 64;
  ep.max_packet_size[16] = 64;
  for (size_t i = 0; i < layout.interfaces.size(); ++i) {
    const HidInterfaceLayout& iface = layout.interfaces[i];
    info.interface[i] = iface.number;
    // Class 3 is HID, the same value the interface descriptors carry; subclass and protocol stay
    // 0.
    info.interface_class[i] = 3;
    for (uint8_t address : {iface.inEndpoint, iface.outEndpoint}) {
      // Address 0 stands for an endpoint the interface lacks, as with input-only interfaces. An
      // interface with 0x83 and 0x03 fills slots 19 and 3.
      if (address == 0)
        continue;
      const int index = EndpointIndex(address);
      ep.type[index] = usb_redir_type_interrupt;
      ep.interval[index] = iface.intervalMs;
      ep.interface[index] = iface.number;
      ep.max_packet_size[index] = iface.maxPacket;
    }
  }
  // Both info packets must go ahead of device_connect, because the peer uses them when it sets up
  // the device.
  usbredirparser_send_interface_info(m_parser, &info);
  usbredirparser_send_ep_info(m_parser, &ep);
  usb_redir_device_connect_header connect{};
  // At full speed an interrupt interval counts 1 ms frames, so intervalMs is passed on
  // unconverted.
  connect.speed = usb_redir_speed_full;
  connect.vendor_id = layout.vendorId;
  connect.product_id = layout.productId;
  connect.device_version_bcd = layout.bcdDevice;
  usbredirparser_send_device_connect(m_parser, &connect);
}

void RedirConnection::SendDisconnect() {
  usbredirparser_send_device_disconnect(m_parser);
}

// Like the other replies, this carries the id of the request it answers, which is how the peer
// pairs the two.
void RedirConnection::SendConfigurationStatus(uint64_t id, uint8_t status, uint8_t configuration) {
  usb_redir_configuration_status_header h{status, configuration};
  usbredirparser_send_configuration_status(m_parser, id, &h);
}

void RedirConnection::SendAltSettingStatus(uint64_t id, uint8_t status, uint8_t interface,
                                           uint8_t alt) {
  usb_redir_alt_setting_status_header h{status, interface, alt};
  usbredirparser_send_alt_setting_status(m_parser, id, &h);
}

void RedirConnection::SendInterruptReceivingStatus(uint64_t id, uint8_t status, uint8_t endpoint) {
  usb_redir_interrupt_receiving_status_header h{status, endpoint};
  usbredirparser_send_interrupt_receiving_status(m_parser, id, &h);
}

void RedirConnection::SendControlReply(uint64_t id, usb_redir_control_packet_header header,
                                       uint8_t status, const uint8_t* data, int length) {
  // The header is a by-value copy of the request, so its endpoint, request, value and index go
  // back unchanged and only status and length are replaced. The parser copies the payload into its
  // own buffer, so `data` may be a local of the caller.
  header.status = status;
  header.length = static_cast<uint16_t>(length);
  usbredirparser_send_control_packet(m_parser, id, &header, const_cast<uint8_t*>(data), length);
}

void RedirConnection::SendInterruptOutDone(uint64_t id, uint8_t endpoint, int length) {
  // The length says how many bytes were accepted, although no payload goes back with the packet.
  usb_redir_interrupt_packet_header h{endpoint, usb_redir_success, static_cast<uint16_t>(length)};
  usbredirparser_send_interrupt_packet(m_parser, id, &h, nullptr, 0);
}

void RedirConnection::SendInterruptIn(uint8_t endpoint, const uint8_t* data, int length) {
  usb_redir_interrupt_packet_header h{endpoint, usb_redir_success, static_cast<uint16_t>(length)};
  // Input reports answer no single request from the peer, so their ids come from a counter of our
  // own.
  usbredirparser_send_interrupt_packet(m_parser, m_inId++, &h, const_cast<uint8_t*>(data), length);
}
