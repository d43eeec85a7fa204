#pragma once
// Plugs a SimTablet into the in-process HID bus, with its timing: output reports take
// reportIntervalMs each (the host's write waits like a synchronous write on a real bus),
// replies come after the simulated work time and one report interval apart, and restarts
// keep the tablet off the bus for restartMs. A worker thread delivers what is due.
//
// The bus must outlive the VirtualTablet. Destruction pulls the tablet out and stops the
// worker.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/hid/virtual/VirtualHidBus.h"
#include "sim/SimTablet.h"

class VirtualTablet {
 public:
  // `instance` makes the tablet's paths unique on the bus; its location (port path) is
  // `location`, or "sim-<instance>" when that is empty, in both modes. The tablet is plugged
  // in at once in the config's start mode (kOff: not plugged in).
  VirtualTablet(VirtualHidBus& bus, const SimTabletConfig& config = SimTabletConfig(),
                const SimTiming& timing = SimTiming::Zero(), const SimFaults& faults = SimFaults(),
                uint32_t instance = 1, const std::string& location = std::string());
  ~VirtualTablet();
  VirtualTablet(const VirtualTablet&) = delete;
  VirtualTablet& operator=(const VirtualTablet&) = delete;

  // The user pulls the cable (removal broadcasts) / plugs it in again.
  void PullOut();
  void PlugIn(SimMode mode);

  // Runs `f` on the tablet under its lock (read the flash, counters, change faults, ...).
  void With(const std::function<void(SimTablet&)>& f);
  SimMode Mode();
  // Waits until the tablet is in `mode` and plugged in; false after `timeout`.
  bool WaitForMode(SimMode mode, std::chrono::milliseconds timeout);
  // Waits until every due event (replies, restarts) has been delivered; false after `timeout`.
  bool WaitIdle(std::chrono::milliseconds timeout);
  // The paths plugged in now, in listing order.
  std::vector<std::string> Paths();
  // The path of interface `number` (-1: the bootloader's) in normal or bootloader mode.
  std::string PathOf(SimMode mode, int number) const;
  // The port the tablet is plugged into, e.g. "sim-3".
  std::string Location() const;

  class Impl;

 private:
  std::shared_ptr<Impl> m_impl;
};
