/*
 * Forwards HID calls to another backend and leaves a text trace of its devices' opens, closes,
 * string requests and reports on a stream. Open wraps the inner device in one that turns its calls
 * into lines. The backend and its devices share one Sink, which holds the stream, the lock, the
 * start time and the device counter, and which lives until the last of them is gone. A line is
 * built outside the lock and then written whole by Put under it.
 */
#include "link/hid/TracingHidBackend.h"

#include <cerrno>
#include <cstring>
#include <ostream>

struct TracingHidBackend::Sink {
  std::mutex mutex;
  std::ostream& out;
  // A steady clock, so setting the system's time cannot make the trace's times jump or run
  // backwards.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  explicit Sink(std::ostream& stream) : out(stream) {}

  uint64_t opens = 0;   // guarded by mutex
  uint64_t lines = 0;   // written whole; guarded by mutex
  bool failed = false;  // guarded by mutex
  std::string failure;  // guarded by mutex

  // Writes one line and flushes it; after a write that failed, nothing more (mutex held).
  void Put(const std::string& line) {
    if (failed)
      return;
    // Cleared so that an errno left by some earlier call is not given as the reason. If the stream
    // fails without setting it, the message has no parenthesis.
    errno = 0;
    out << line;
    out.flush();
    if (out) {
      ++lines;
      return;
    }
    failed = true;
    failure = "the trace could not be written after line " + std::to_string(lines) +
              (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : std::string()) +
              "; the trace ends there";
  }

  uint64_t NextDevice() {
    std::lock_guard<std::mutex> lock(mutex);
    // The first device gets 1, which leaves 0 free to mean every device in ExtractFrames.
    return ++opens;
  }

  void Write(const char* event, uint64_t device, const std::string& argument) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    std::string line = std::to_string(ms) + ' ' + event + " d" + std::to_string(device);
    // An empty argument adds no trailing space: a close of device 1 after 250 ms gives "250 CLOSE
    // d1".
    if (!argument.empty()) {
      line += ' ';
      line += argument;
    }
    line += '\n';
    std::lock_guard<std::mutex> lock(mutex);
    Put(line);
  }

  // "# <text>", newlines in `text` becoming spaces.
  void Comment(const std::string& text) {
    std::string line = "# " + text;
    for (char& c : line) {
      if (c == '\n' || c == '\r') {
        c = ' ';
      }
    }
    line += '\n';
    std::lock_guard<std::mutex> lock(mutex);
    Put(line);
  }
};

namespace {
// Line ends become spaces: a trace line stays one line whatever the system's text says.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  return text;
}

// High half first with leading zeros kept, so 0x0A gives "0A" and byte i is found at digits 2i and
// 2i + 1.
std::string HexReport(const uint8_t report[kHidReportSize]) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * kHidReportSize);
  for (size_t i = 0; i < kHidReportSize; ++i) {
    text += kDigits[report[i] >> 4];
    text += kDigits[report[i] & 0x0F];
  }
  return text;
}

class TracingHidDevice final : public IHidDevice {
 public:
  TracingHidDevice(std::unique_ptr<IHidDevice> inner, std::shared_ptr<TracingHidBackend::Sink> sink,
                   uint64_t number)
      : m_inner(std::move(inner)), m_sink(std::move(sink)), m_number(number) {}
  ~TracingHidDevice() override {
    // Released by hand so that the CLOSE line comes after the inner device is gone; left to the
    // member's own destruction, it would go after the line was written.
    m_inner.reset();
    m_sink->Write("CLOSE", m_number, "");
  }

  bool GetAttributes(uint16_t* vendorId, uint16_t* productId,
                     uint16_t* releaseNumber = nullptr) override {
    return m_inner->GetAttributes(vendorId, productId, releaseNumber);
  }
  bool GetReportSizes(HidReportSizes* sizes) override { return m_inner->GetReportSizes(sizes); }
  std::string LastError() const override { return m_inner->LastError(); }
  bool GetIndexedString(int index, uint8_t* buffer, size_t length) override {
    m_sink->Write("STRING", m_number, std::to_string(index));
    const bool ok = m_inner->GetIndexedString(index, buffer, length);
    if (!ok) {
      Failed("STRING d" + std::to_string(m_number) + ' ' + std::to_string(index));
    }
    return ok;
  }
  bool WriteReport(const uint8_t report[kHidReportSize]) override {
    // Traced before the write, so that a reply read on another thread cannot get its IN line ahead
    // of the OUT that caused it. A refusal therefore needs a line of its own afterwards.
    m_sink->Write("OUT", m_number, HexReport(report));
    if (m_inner->WriteReport(report)) {
      return true;
    }
    m_sink->Write("REFUSED", m_number, OneLine(m_inner->LastError()));
    return false;
  }
  bool ReadReport(uint8_t report[kHidReportSize], int timeoutMs) override {
    // A read that returns no report leaves no line, so a reader that polls with short timeouts
    // does not fill the trace.
    if (!m_inner->ReadReport(report, timeoutMs)) {
      return false;
    }
    m_sink->Write("IN", m_number, HexReport(report));
    return true;
  }
  void WakeRead() override { m_inner->WakeRead(); }

 private:
  // A comment after the event line of a call that failed, with the backend's reason.
  void Failed(const std::string& event) {
    const std::string reason = m_inner->LastError();
    // The event is named again in full because the two lines take the lock separately, and another
    // thread's line may come between them.
    m_sink->Comment(event + " failed" + (reason.empty() ? "" : ": " + reason));
  }

  std::unique_ptr<IHidDevice> m_inner;
  std::shared_ptr<TracingHidBackend::Sink> m_sink;
  const uint64_t m_number;
};
}  // namespace

TracingHidBackend::TracingHidBackend(IHidBackend& inner, std::ostream& out)
    : m_inner(inner), m_sink(std::make_shared<Sink>(out)) {}

TracingHidBackend::~TracingHidBackend() = default;

void TracingHidBackend::Comment(const std::string& text) {
  m_sink->Comment(text);
}

bool TracingHidBackend::Available() const {
  return m_inner.Available();
}

std::vector<std::string> TracingHidBackend::EnumerateInterfaces() {
  return m_inner.EnumerateInterfaces();
}

std::vector<HidInterfaceInfo> TracingHidBackend::ListInterfaces() {
  std::vector<HidInterfaceInfo> interfaces = m_inner.ListInterfaces();
  // A search opens only the interfaces that match, so each listing is told on its own.
  Comment("LIST " + std::to_string(interfaces.size()) + " interfaces");
  return interfaces;
}

std::unique_ptr<IHidDevice> TracingHidBackend::Open(const std::string& path) {
  std::unique_ptr<IHidDevice> device = m_inner.Open(path);
  if (!device) {
    return nullptr;
  }
  // Numbered after the inner open succeeded, so a failed open uses up no number: if the second of
  // three opens fails, the trace has d1 and d2.
  const uint64_t number = m_sink->NextDevice();
  m_sink->Write("OPEN", number, OneLine(path));
  return std::make_unique<TracingHidDevice>(std::move(device), m_sink, number);
}

bool TracingHidBackend::InterfaceMatches(const std::string& path, int interfaceNumber) const {
  return m_inner.InterfaceMatches(path, interfaceNumber);
}

std::string TracingHidBackend::LocationOf(const std::string& path) const {
  return m_inner.LocationOf(path);
}

void* TracingHidBackend::RegisterNotifications(IWindowTarget* window) {
  return m_inner.RegisterNotifications(window);
}

void TracingHidBackend::UnregisterNotifications(void* registration) {
  m_inner.UnregisterNotifications(registration);
}

void* TracingHidBackend::WatchArrivals(std::function<void()> onArrival) {
  return m_inner.WatchArrivals(std::move(onArrival));
}

void TracingHidBackend::UnwatchArrivals(void* watch) {
  m_inner.UnwatchArrivals(watch);
}

std::string TracingHidBackend::WriteFailure() const {
  // Another thread may be setting the text in Put; the lock is held until the returned copy is
  // made.
  std::lock_guard<std::mutex> lock(m_sink->mutex);
  return m_sink->failure;
}
