#pragma once
// A decorator for any HID backend that writes every HID event to a stream, one line each:
//
//   <milliseconds since start> <EVENT> d<N> <argument>
//
// d<N> names the device: N counts the opens of the trace from 1, and the OPEN line binds it to
// the path, so with several devices open at once every line says whose it is. EVENT is one of
// OPEN <path>, CLOSE, STRING <index>, OUT <report>, IN <report>, REFUSED <reason>, where a
// report is the whole 65 bytes (report ID first) as 130 upper-case hex digits. OPEN is written
// only for an open that succeeded; REFUSED follows the OUT line of a write the device refused,
// with the system's reason (possibly empty). Lines starting with '#' are comments; a STRING
// request that failed is followed by "# STRING d<N> <index> failed" (": <reason>" after it
// where the backend tells one); each listing of the interfaces, which opens nothing, is
// "# LIST <count> interfaces". Lines are written whole and flushed under a lock, so the link
// thread and the window's thread can both trace. A write that fails ends the trace
// (WriteFailure); the devices work on.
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
  // Empty while every line was written; after a write that failed, what happened (the trace
  // ends there: nothing more is written, and the traced calls go on as before).
  std::string WriteFailure() const;

  bool Available() const override;
  std::vector<std::string> EnumerateInterfaces() override;
  std::vector<HidInterfaceInfo> ListInterfaces() override;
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
