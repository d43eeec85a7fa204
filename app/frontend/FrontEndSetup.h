#pragma once
// The HID backend a front-end runs on, chosen by its options: the system's devices, or an
// in-process bus with a simulated tablet plugged in; either one optionally traced to a file.
// The setup must outlive the dialog that uses its backend.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/frontend/FrontEndOptions.h"
#include "link/hid/HidBackend.h"

class CVarnBootLoaderDlg;
class TracingHidBackend;
class VirtualHidBus;
class VirtualTablet;

class FrontEndSetup {
 public:
  explicit FrontEndSetup(const FrontEndOptions& options);
  ~FrontEndSetup();
  FrontEndSetup(const FrontEndSetup&) = delete;
  FrontEndSetup& operator=(const FrontEndSetup&) = delete;

  // Builds the backend (and plugs the simulated tablet in). False with `error` set when the
  // trace file cannot be written.
  bool Init(std::string* error);
  IHidBackend& Backend();
  // Passes the configuration path and, for a sped-up simulation, the faster clock and pauses.
  void Configure(CVarnBootLoaderDlg& dialog) const;
  // The system's HID backend (under any trace); null with --simulate.
  IHidBackend* PlatformBackend() const { return m_platform.get(); }
  // The (first) simulated tablet; null unless --simulate.
  VirtualTablet* Tablet() const { return m_tablets.empty() ? nullptr : m_tablets.front().get(); }
  // Every simulated tablet, at locations sim-0, sim-1, ... in this order.
  const std::vector<std::unique_ptr<VirtualTablet>>& Tablets() const { return m_tablets; }
  // The simulated bus; null unless --simulate.
  VirtualHidBus* Bus() const { return m_bus.get(); }

 private:
  FrontEndOptions m_options;
  std::unique_ptr<IHidBackend> m_platform;
  std::unique_ptr<VirtualHidBus> m_bus;
  std::vector<std::unique_ptr<VirtualTablet>> m_tablets;
  std::ofstream m_traceFile;
  std::unique_ptr<TracingHidBackend> m_tracing;
};
