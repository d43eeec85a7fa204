/*
 * Plays a simulated tablet as a USB device: it answers the host's requests, hands output reports
 * to the SimTablet and returns what the tablet replies. Output reports arrive through OnControl or
 * OnInterruptOut, pass through Output and HandleOutput, and the replies wait in a queue per IN
 * endpoint until FlushInput may send them. Delayed replies and restarts sit in m_events until
 * RunDue is called, so the owner has to keep calling it. Leave and Connect take the device off the
 * bus and back, and m_generation voids work scheduled before a leave. Attach must come first,
 * since the handlers use m_conn unchecked.
 */
#include "guest/usbredir/TabletRedirDevice.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {
constexpr uint8_t kGetStatus = 0x00;
constexpr uint8_t kClearFeature = 0x01;
constexpr uint8_t kSetFeature = 0x03;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kHidSetIdle = 0x0A;
constexpr uint8_t kHidSetReport = 0x09;
constexpr uint8_t kHidSetProtocol = 0x0B;
constexpr uint8_t kSerialStringIndex = 3;     // iSerialNumber of the device descriptor
constexpr uint32_t kDetachAfterReplyMs = 20;  // the reply to the request leaves first
}  // namespace

TabletRedirDevice::TabletRedirDevice(SimTablet& tablet, bool verbose, std::string serial)
    : m_tablet(tablet), m_verbose(verbose), m_serial(std::move(serial)) {}

// Builds the layout from the tablet's configuration without touching the current one; Connect
// stores the result in m_layout.
UsbDeviceLayout TabletRedirDevice::LayoutFor(SimMode mode) const {
  const SimTabletConfig& c = m_tablet.Config();
  UsbDeviceLayout layout;
  layout.manufacturer = "VARN";
  layout.product = c.productName;
  layout.serial = m_serial;
  layout.bcdDevice =
      mode == SimMode::kBootloader ? c.bootloaderRelease : m_tablet.FirmwareRelease();
  const std::vector<uint8_t> data = usbdesc::VendorReport(64, 64);
  if (mode == SimMode::kBootloader) {
    layout.vendorId = c.bootVendorId;
    layout.productId = c.bootProductId;
    layout.interfaces.push_back({0, 0x81, 0x01, 64, 1, data});
    return layout;
  }
  layout.vendorId = c.normalVendorId;
  layout.productId = c.normalProductId;
  // A negative requestInterface selects the last interface. With 3 interfaces and -1, interface 2
  // carries the data on IN 0x83 and OUT 0x03, while 0 and 1 get only IN 0x81 and 0x82 with 8-byte
  // reports.
  const int dataInterface =
      c.requestInterface >= 0 ? c.requestInterface : c.normalInterfaceCount - 1;
  for (int n = 0; n < c.normalInterfaceCount; ++n) {
    const uint8_t number = static_cast<uint8_t>(n);
    const uint8_t in = static_cast<uint8_t>(0x81 + n);
    if (n == dataInterface) {
      layout.interfaces.push_back({number, in, static_cast<uint8_t>(0x01 + n), 64, 1, data});
    } else {
      layout.interfaces.push_back({number, in, 0, 8, 8, usbdesc::VendorReport(8, 0)});
    }
  }
  return layout;
}

// The pointer leads into m_layout, so it must not be kept across a Connect, which replaces the
// layout.
const HidInterfaceLayout* TabletRedirDevice::InterfaceByNumber(int number) const {
  for (const HidInterfaceLayout& iface : m_layout.interfaces) {
    if (iface.number == number)
      return &iface;
  }
  return nullptr;
}

int TabletRedirDevice::SimInterfaceOf(int usbInterface) const {
  for (size_t i = 0; i < m_layout.interfaces.size(); ++i) {
    // m_simNumbers runs parallel to the layout's interfaces, so one index serves both. A number
    // the layout does not have is returned unchanged.
    if (m_layout.interfaces[i].number == usbInterface)
      return m_simNumbers[i];
  }
  return usbInterface;
}

void TabletRedirDevice::Schedule(uint32_t delayMs, std::function<void()> action) {
  // The multimap sorts by due time and keeps events with equal times in the order they were added.
  m_events.emplace(Clock::now() + std::chrono::milliseconds(delayMs), std::move(action));
}

TabletRedirDevice::Clock::time_point TabletRedirDevice::RunDue() {
  for (;;) {
    auto it = m_events.begin();
    if (it == m_events.end())
      return Clock::time_point::max();
    if (it->first > Clock::now())
      return it->first;
    // The action is moved out and its entry erased before it runs, so it can schedule further
    // events freely. The next pass starts again from the earliest entry, and one that is already
    // due runs in this same call.
    std::function<void()> action = std::move(it->second);
    m_events.erase(it);
    action();
  }
}

void TabletRedirDevice::OnHello() {
  m_helloSeen = true;
  // The first announcement waits for the peer's hello, because the capabilities in it settle the
  // packet formats. A tablet that is off stays unannounced.
  if (m_tablet.Mode() != SimMode::kOff)
    Connect();
}

void TabletRedirDevice::Connect() {
  // Mode, release and interfaces are read afresh here, so after a restart CompleteRestart has to
  // be called before Connect.
  m_layout = LayoutFor(m_tablet.Mode());
  m_simNumbers.clear();
  const std::vector<SimInterfaceDesc> sim = m_tablet.Interfaces();
  for (size_t i = 0; i < m_layout.interfaces.size(); ++i) {
    // Interfaces are paired by position. If the tablet lists fewer than the layout, the USB number
    // stands in, which keeps both lists equally long.
    m_simNumbers.push_back(i < sim.size() ? sim[i].number : m_layout.interfaces[i].number);
  }
  m_inEndpoints.clear();
  for (const HidInterfaceLayout& iface : m_layout.interfaces) {
    // A new entry is not started and has an empty queue, so reports collect until the host asks to
    // receive on this endpoint.
    m_inEndpoints[iface.inEndpoint] = Endpoint();
  }
  // 0 is USB's value for a device that is not configured yet.
  m_configuration = 0;
  m_connected = true;
  ++m_connects;
  std::fprintf(stderr, "device: connect %04x:%04x (%zu interfaces)\n", m_layout.vendorId,
               m_layout.productId, m_layout.interfaces.size());
  m_conn->SendConnect(m_layout);
}

void TabletRedirDevice::Leave(SimDetach how) {
  // A second leave would send another disconnect and void the restart that is already scheduled.
  if (!m_connected)
    return;
  // Delayed replies and detaches remember the generation they were made in and do nothing once it
  // has moved on.
  ++m_generation;
  m_connected = false;
  m_inEndpoints.clear();
  m_awaitingAck = true;
  m_reconnectDue = false;
  std::fprintf(stderr, "device: disconnect (%s)\n",
               how == SimDetach::kUnplug ? "unplugged" : "restart");
  m_conn->SendDisconnect();
  // An unplug schedules no return, and with m_reconnectDue false the ack does not bring the device
  // back either.
  if (how == SimDetach::kUnplug)
    return;
  const uint32_t generation = m_generation;
  Schedule(m_tablet.Timing().restartMs, [this, generation] {
    if (generation != m_generation)
      return;
    m_reconnectDue = true;
    // Both the restart time and the peer's ack must have passed, and whichever comes last
    // reconnects. With a restart time of 500 ms, an ack at 3 ms leaves it to this timer, while an
    // ack at 700 ms leaves it to OnDisconnectAck.
    if (!m_awaitingAck) {
      m_tablet.CompleteRestart();
      Connect();
    }
  });
}

void TabletRedirDevice::OnDisconnectAck() {
  m_awaitingAck = false;
  if (m_reconnectDue) {
    m_reconnectDue = false;
    m_tablet.CompleteRestart();
    Connect();
  }
}

void TabletRedirDevice::OnSetConfiguration(uint64_t id, uint8_t configuration) {
  // Kept only so that OnGetConfiguration can report it; no other behaviour depends on it.
  m_configuration = configuration;
  m_conn->SendConfigurationStatus(id, usb_redir_success, configuration);
}

void TabletRedirDevice::OnGetConfiguration(uint64_t id) {
  m_conn->SendConfigurationStatus(id, usb_redir_success, m_configuration);
}

void TabletRedirDevice::OnSetAltSetting(uint64_t id, uint8_t interface, uint8_t alt) {
  // The configuration descriptor offers alternate setting 0 alone, so another setting or an
  // unknown interface is stalled. The reply names 0, the setting in force, in either case.
  const bool ok = alt == 0 && InterfaceByNumber(interface) != nullptr;
  m_conn->SendAltSettingStatus(id, ok ? usb_redir_success : usb_redir_stall, interface, 0);
}

void TabletRedirDevice::OnGetAltSetting(uint64_t id, uint8_t interface) {
  m_conn->SendAltSettingStatus(id, usb_redir_success, interface, 0);
}

void TabletRedirDevice::OnStartInterruptReceiving(uint64_t id, uint8_t endpoint) {
  auto it = m_inEndpoints.find(endpoint);
  if (it == m_inEndpoints.end()) {
    m_conn->SendInterruptReceivingStatus(id, usb_redir_inval, endpoint);
    return;
  }
  // The status is queued ahead of the flush, so the host learns that receiving has started before
  // the first waiting report arrives.
  m_conn->SendInterruptReceivingStatus(id, usb_redir_success, endpoint);
  it->second.started = true;
  ++m_receivingStarts;
  FlushInput(endpoint);
}

void TabletRedirDevice::OnStopInterruptReceiving(uint64_t id, uint8_t endpoint) {
  auto it = m_inEndpoints.find(endpoint);
  if (it != m_inEndpoints.end()) {
    // Reports already queued are kept and go out if the host starts receiving again.
    it->second.started = false;
    ++m_receivingStops;
  }
  // An endpoint missing from the map, as after Leave has cleared it, also gets success but is not
  // counted as a stop.
  m_conn->SendInterruptReceivingStatus(id, usb_redir_success, endpoint);
}

void TabletRedirDevice::FlushInput(uint8_t endpoint) {
  auto it = m_inEndpoints.find(endpoint);
  if (it == m_inEndpoints.end() || !it->second.started)
    return;
  while (!it->second.queue.empty()) {
    // `r` refers to the element in the queue, so the pop has to come after the send.
    const SimReport& r = it->second.queue.front();
    m_conn->SendInterruptIn(endpoint, r.data(), static_cast<int>(r.size()));
    it->second.queue.pop_front();
    ++m_reportsSent;
  }
}

TabletRedirDevice::InputCounters TabletRedirDevice::Input() const {
  InputCounters counters;
  counters.sent = m_reportsSent;
  counters.receivingStarts = m_receivingStarts;
  counters.receivingStops = m_receivingStops;
  // Waiting covers the present connection only, because Leave and Connect drop the queues; the
  // other counters run on across restarts.
  for (const auto& endpoint : m_inEndpoints)
    counters.waiting += static_cast<uint32_t>(endpoint.second.queue.size());
  return counters;
}

// Fills in the whole descriptor and leaves cutting it to the requested length to OnControl. False
// makes OnControl stall the request.
bool TabletRedirDevice::AnswerStandard(const usb_redir_control_packet_header& h,
                                       std::vector<uint8_t>* reply, SimDetach* detach) {
  // For GET_DESCRIPTOR the high byte is the type and the low byte the index: 0x0303 asks for
  // string 3.
  const uint8_t type = static_cast<uint8_t>(h.value >> 8);
  const uint8_t index = static_cast<uint8_t>(h.value & 0xFF);
  const uint8_t recipient = h.requesttype & 0x1F;
  if (h.request == kGetStatus) {
    *reply = {0, 0};
    return true;
  }
  if (h.request != kGetDescriptor)
    return false;
  if (recipient == 1) {  // interface: the HID class and report descriptors
    const HidInterfaceLayout* iface = InterfaceByNumber(h.index);
    if (!iface)
      return false;
    if (type == usbdesc::kHidReport)
      *reply = iface->reportDescriptor;
    else if (type == usbdesc::kHid)
      *reply = usbdesc::Hid(*iface);
    else
      return false;
    return true;
  }
  switch (type) {
    case usbdesc::kDevice:
      *reply = usbdesc::Device(m_layout);
      return true;
    case usbdesc::kConfiguration:
      *reply = usbdesc::Configuration(m_layout);
      return true;
    case usbdesc::kString: {
      if (index == 0) {
        *reply = usbdesc::LanguageList();
        return true;
      }
      if (index == kSerialStringIndex) {  // this tablet's own serial number
        // Each character takes two bytes after a two-byte head, so "0001" gives a length of 10.
        // The length is a single byte, which limits the serial to 126 characters.
        reply->assign({static_cast<uint8_t>(2 + m_serial.size() * 2), usbdesc::kString});
        for (const char c : m_serial)
          reply->insert(reply->end(), {static_cast<uint8_t>(c), 0});
        return true;
      }
      // The tablet answers strings itself; string 200 also restarts it. A device-level
      // request carries no interface: the data interface stands for it.
      uint8_t text[128] = {};
      const int simInterface = m_simNumbers.empty() ? -1 : m_simNumbers.back();
      // The tablet is offered 126 of the 128 bytes, so the last two stay zero and end the text.
      if (!m_tablet.OnGetIndexedString(simInterface, index, text, sizeof(text) - 2, detach)) {
        return false;
      }
      size_t units = 0;
      // Counts two-byte units up to the first that is all zero. The bytes 41 00 42 00 00 00 give 2
      // units and a descriptor of 6 bytes.
      while (units * 2 + 1 < sizeof(text) && (text[units * 2] || text[units * 2 + 1]))
        ++units;
      reply->assign({static_cast<uint8_t>(2 + units * 2), usbdesc::kString});
      reply->insert(reply->end(), text, text + units * 2);
      return true;
    }
    default:
      return false;  // device qualifier, BOS, ...: a full-speed device has none
  }
}

void TabletRedirDevice::OnControl(uint64_t id, const usb_redir_control_packet_header& h,
                                  const uint8_t* data, int length) {
  // A request can still arrive after Leave has announced the disconnect. It gets an error reply,
  // so the host is not left waiting.
  if (!m_connected) {
    m_conn->SendControlReply(id, h, usb_redir_ioerror, nullptr, 0);
    return;
  }
  const bool in = (h.requesttype & 0x80) != 0;
  // Bits 5 and 6 hold the request type: 0x00 is standard, 0x20 is class. Other types fall through
  // and are stalled.
  const uint8_t kind = h.requesttype & 0x60;
  std::vector<uint8_t> reply;
  SimDetach detach = SimDetach::kNone;
  bool ok = false;
  if (kind == 0x00) {
    if (in) {
      ok = AnswerStandard(h, &reply, &detach);
    } else {
      // Feature requests are acknowledged without effect. Setting a configuration or an alternate
      // setting has its own usbredir packets and handlers.
      ok = h.request == kClearFeature || h.request == kSetFeature;
    }
  } else if (kind == 0x20 && !in) {  // HID class requests
    ok = h.request == kHidSetIdle || h.request == kHidSetProtocol;
    // A report sent over the control pipe takes the same path as one from the interrupt OUT
    // endpoint. One without data leaves `ok` false and is stalled.
    if (h.request == kHidSetReport && data && length > 0) {
      Output(SimInterfaceOf(h.index), data, static_cast<size_t>(length));
      ok = true;
    }
  }
  if (m_verbose) {
    std::fprintf(stderr, "device: control %02x %02x v=%04x i=%04x l=%u -> %s %zu\n", h.requesttype,
                 h.request, h.value, h.index, h.length, ok ? "ok" : "stall", reply.size());
  }
  if (!ok) {
    m_conn->SendControlReply(id, h, usb_redir_stall, nullptr, 0);
    return;
  }
  if (in) {
    // The host may ask for less than there is. It often reads 9 bytes of a configuration first: of
    // the 41 bytes for one interface with two endpoints it then gets the first 9, which hold the
    // total.
    if (reply.size() > h.length)
      reply.resize(h.length);
    m_conn->SendControlReply(id, h, usb_redir_success, reply.data(),
                             static_cast<int>(reply.size()));
  } else {
    m_conn->SendControlReply(id, h, usb_redir_success, nullptr, 0);
  }
  if (detach != SimDetach::kNone) {
    std::fprintf(stderr, "device: string %u requested: restarting\n", h.value & 0xFF);
    // If the string is requested twice in quick succession, two detaches are scheduled; the first
    // Leave moves the generation on and the second does nothing.
    const uint32_t generation = m_generation;
    Schedule(kDetachAfterReplyMs, [this, generation, detach] {
      if (generation == m_generation)
        Leave(detach);
    });
  }
}

void TabletRedirDevice::OnInterruptOut(uint64_t id, uint8_t endpoint, const uint8_t* data,
                                       int length) {
  // Completed before the tablet sees the data, so the completion goes ahead of any reply, and also
  // when the device has left or the packet is ignored below.
  m_conn->SendInterruptOutDone(id, endpoint, length);
  if (!m_connected)
    return;
  const HidInterfaceLayout* target = nullptr;
  for (const HidInterfaceLayout& iface : m_layout.interfaces) {
    if (iface.outEndpoint == endpoint)
      target = &iface;
  }
  if (!target || !data || length <= 0)
    return;
  Output(SimInterfaceOf(target->number), data, static_cast<size_t>(length));
}

void TabletRedirDevice::Output(int simInterface, const uint8_t* data, size_t length) {
  // The command of a frame completed by this report is the one whose count grows.
  const SimBootloaderCounters before = m_tablet.Bootloader().Counters();
  SimOutput out = m_tablet.OnOutputReport(simInterface, data, length);
  if (m_replyDelayMs > 0 && !out.reports.empty()) {
    const SimBootloaderCounters& after = m_tablet.Bootloader().Counters();
    for (int code = 1; code <= 5; ++code) {
      const bool grew = after.framesByCommand[code] != before.framesByCommand[code];
      if (grew && (m_replyDelayCommand < 0 || m_replyDelayCommand == code)) {
        // Added in microseconds and turned back into milliseconds by HandleOutput: 30 ms on top of
        // 1500 us makes 31500 us, a delay of 31 ms. The break keeps it from being added twice.
        out.busyUs += m_replyDelayMs * 1000;
        break;
      }
    }
  }
  HandleOutput(out);
}

void TabletRedirDevice::HandleOutput(const SimOutput& out) {
  const uint32_t generation = m_generation;
  // A detach takes precedence: reports in the same output are not delivered.
  if (out.detach != SimDetach::kNone) {
    // The tablet is already off the bus in the model; the USB side follows at once.
    Leave(out.detach);
    return;
  }
  if (out.reports.empty())
    return;
  // Replies go out on the IN endpoint of the data interface.
  uint8_t endpoint = 0;
  for (const HidInterfaceLayout& iface : m_layout.interfaces) {
    // LayoutFor gives an OUT endpoint to the data interface alone, which is how it is recognised
    // here.
    if (iface.outEndpoint)
      endpoint = iface.inEndpoint;
  }
  // Copied because the lambda may run long after `out` is gone.
  std::vector<SimReport> reports = out.reports;
  auto deliver = [this, generation, endpoint, reports] {
    if (generation != m_generation)
      return;
    auto it = m_inEndpoints.find(endpoint);
    if (it == m_inEndpoints.end())
      return;
    for (const SimReport& r : reports)
      it->second.queue.push_back(r);
    // Sends at once if the host is receiving; otherwise the reports stay queued until
    // OnStartInterruptReceiving flushes them.
    FlushInput(endpoint);
  };
  // Rounds down, so 999 us is delivered immediately and 2500 us waits 2 ms.
  const uint32_t delayMs = out.busyUs / 1000;
  if (delayMs == 0) {
    deliver();
  } else {
    Schedule(delayMs, deliver);
  }
}
