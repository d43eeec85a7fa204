#pragma once
// A decorator for any HID backend that writes every HID event to a stream, one line each:
//
//   <milliseconds since start> <EVENT> <argument>
//
// with EVENT one of OPEN <path>, CLOSE, STRING <index>, OUT <report>, IN <report>, where a
// report is the whole 65 bytes (report ID first) as 130 upper-case hex digits. OPEN is written
// only for an open that succeeded. Lines starting with '#' are comments; a STRING or OUT that
// failed is followed by "# STRING <index> failed" or "# OUT failed" (": <reason>" after it where
// the backend tells one). Lines are written whole and flushed under a lock, so the link thread and
// the window's thread can both trace.
#include <chrono>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>

#include "link/hid/HidBackend.h"

class TracingHidBackend final : public IHidBackend {
 public:
  // Neither `inner` nor `out` is owned; both must outlive the decorator and its devices.
  TracingHidBackend(IHidBackend& inner, std::ostream& out);
  ~TracingHidBackend() override;

  // Writes "# <text>" (newlines in `text` become spaces).
  void Comment(const std::string& text);

  bool Available() const override;
  std::vector<std::string> EnumerateInterfaces() override;
  std::unique_ptr<IHidDevice> Open(const std::string& path) override;
  bool InterfaceMatches(const std::string& path, int interfaceNumber) const override;
  std::string LocationOf(const std::string& path) const override;
  void* RegisterNotifications(IWindowTarget* window) override;
  void UnregisterNotifications(void* registration) override;
  void* WatchArrivals(std::function<void()> onArrival) override;
  void UnwatchArrivals(void* watch) override;

  struct Sink;  // the stream, its lock and the start time; shared with the open devices

 private:
  IHidBackend& m_inner;
  std::shared_ptr<Sink> m_sink;
};
