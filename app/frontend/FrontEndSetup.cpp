/*
 * Builds the HID backend for one run from the parsed options and hands it to the dialog. Init must
 * succeed before Backend is used: it creates either the platform backend or a virtual bus with
 * tablets configured by TabletConfig, then wraps that in a tracer if a trace file is named.
 * Backend returns the outermost layer, so traffic passes through the tracer first and then the bus
 * or platform. The time scale shortens the simulated delays here, and Configure gives the dialog a
 * matching clock.
 */
#include "app/frontend/FrontEndSetup.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/config/ProductConfig.h"
#include "app/dialog/TimeScale.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "link/hid/PlatformBackend.h"
#include "link/hid/TracingHidBackend.h"
#include "link/hid/virtual/VirtualHidBus.h"
#include "sim/VirtualTablet.h"

namespace {
// Divides each delay by the scale, which must not be 0. A scale of 10 turns an erase of 500 ms
// into 50 ms. Above 1 the report interval is dropped altogether instead of divided.
SimTiming ScaledTiming(const SimTiming& timing, unsigned scale) {
  SimTiming scaled = timing;
  scaled.eraseMs /= scale;
  scaled.programBatchMs /= scale;
  scaled.programRecordUs /= scale;
  scaled.crcMsPerMiB /= scale;
  scaled.restartMs /= scale;
  if (scale > 1)
    scaled.reportIntervalMs = 0;
  return scaled;
}

// The simulated tablet at position `index`: the given identity, or the configured products in
// turn (tablet 0 the first row, tablet 1 the second, ...).
SimTabletConfig TabletConfig(const FrontEndOptions& options, size_t index) {
  // The defaults of SimTabletConfig stay in force for whatever is not set below, including all the
  // identities when the product table cannot be loaded or is empty.
  SimTabletConfig config;
  const SimulateOptions& sim = options.simulate;
  int normalMi = config.requestInterface;
  int bootMi = config.bootInterface;
  if (sim.identityGiven) {
    config.normalVendorId = sim.normalVid;
    config.normalProductId = sim.normalPid;
    config.bootVendorId = sim.bootVid;
    config.bootProductId = sim.bootPid;
    normalMi = sim.normalMi;
  } else {
    std::vector<ProductEntry> rows;
    const std::string path = options.configPath.empty() ? DefaultConfigPath() : options.configPath;
    if (LoadProductTable(path, &rows) == ConfigStatus::kOk && !rows.empty()) {
      // The rows repeat when there are more tablets than rows: with 2 rows, tablets 0, 1 and 2 get
      // rows 0, 1 and 0.
      const ProductEntry& row = rows[index % rows.size()];
      config.normalVendorId = static_cast<uint16_t>(row.normalVid);
      config.normalProductId = static_cast<uint16_t>(row.normalPid);
      config.bootVendorId = static_cast<uint16_t>(row.bootVid);
      config.bootProductId = static_cast<uint16_t>(row.bootPid);
      normalMi = row.normalMi;
      // Interface numbers of 10 and more never match a path; the bootloader keeps one interface.
      bootMi = row.bootMi >= 0 && row.bootMi < 10 ? row.bootMi : -1;
    }
  }
  // The tablet needs enough interfaces for the requested number to exist: interface 3 raises a
  // smaller count to 4, while a larger default count stays.
  if (normalMi >= 0 && normalMi < 10) {
    config.normalInterfaceCount = std::max(config.normalInterfaceCount, normalMi + 1);
    config.requestInterface = normalMi;
  } else {
    config.requestInterface = -1;
  }
  config.bootInterface = bootMi;
  config.startMode = sim.startInBootloader ? SimMode::kBootloader : SimMode::kNormal;
  if (!sim.releases.empty())
    config.firmwareRelease = sim.releases[index % sim.releases.size()];
  // Each simulated tablet has a serial number of its own, as tablets on a line do.
  char serial[16];
  // The remainder keeps the number to four digits, so the text fits the buffer; tablet 3 becomes
  // VARN0003. Serials given in the options are used by position and, unlike the releases, do not
  // repeat.
  std::snprintf(serial, sizeof serial, "VARN%04u", static_cast<unsigned>(index % 10000));
  config.serial = index < sim.serials.size() ? sim.serials[index] : serial;
  return config;
}
}  // namespace

FrontEndSetup::FrontEndSetup(const FrontEndOptions& options) : m_options(options) {}

FrontEndSetup::~FrontEndSetup() {
  m_tablets.clear();  // pulled out before the bus goes
  m_tracing.reset();
  m_bus.reset();
  m_platform.reset();
}

bool FrontEndSetup::Init(std::string* error) {
  if (m_options.simulate.enabled) {
    SetTimeScale(m_options.timeScale);
    m_bus = std::make_unique<VirtualHidBus>();
    // Zero delay takes precedence over the scale for the tablet's timing, but the fault delays
    // below are divided by the scale in both cases.
    const SimTiming timing = m_options.simulate.zeroDelay
                                 ? SimTiming::Zero()
                                 : ScaledTiming(SimTiming::Default(), m_options.timeScale);
    SimFaults faults = m_options.simulate.faults;
    faults.replyDelayMs /= m_options.timeScale;
    faults.firstBootloaderArrivalMs /= m_options.timeScale;
    // Each tablet has its own timing, as behind a hub with a transaction translator per port.
    const int faulty = m_options.simulate.faultyIndex;
    // A count of 0 still plugs in one tablet. A negative faulty index gives the faults to every
    // tablet, and an index of 2 only to the third.
    for (unsigned i = 0; i < std::max(1u, m_options.simulate.count); ++i) {
      const bool withFaults = faulty < 0 || static_cast<unsigned>(faulty) == i;
      m_tablets.push_back(std::make_unique<VirtualTablet>(
          *m_bus, TabletConfig(m_options, i), timing, withFaults ? faults : SimFaults(), i));
    }
  } else {
    m_platform = CreatePlatformHidBackend();
  }
  if (!m_options.traceFile.empty()) {
    m_traceFile.open(std::filesystem::u8path(m_options.traceFile),  // paths are UTF-8
                     std::ios::out | std::ios::trunc);
    if (!m_traceFile) {
      if (error != nullptr)
        *error = "cannot write the trace file " + m_options.traceFile;
      return false;
    }
    // The cast gives both branches one common type. The wrapper works on the bus or platform
    // object owned here, which is why the destructor drops it before them.
    IHidBackend& inner = m_bus ? static_cast<IHidBackend&>(*m_bus) : *m_platform;
    m_tracing = std::make_unique<TracingHidBackend>(inner, m_traceFile);
  }
  return true;
}

IHidBackend& FrontEndSetup::Backend() {
  if (m_tracing)
    return *m_tracing;
  if (m_bus)
    return *m_bus;
  return *m_platform;
}

// Empty both without a trace and when no write has failed; otherwise the failure is prefixed with
// the trace file's path.
std::string FrontEndSetup::TraceFailure() const {
  const std::string failure = m_tracing ? m_tracing->WriteFailure() : std::string();
  return failure.empty() ? failure : m_options.traceFile + ": " + failure;
}

void FrontEndSetup::Configure(CVarnBootLoaderDlg& dialog) const {
  dialog.SetConfigPath(m_options.configPath);
  // The dialog's own pauses follow the time scale.
  if (m_options.simulate.enabled && m_options.timeScale > 1)
    dialog.m_link.SetTickSource(&ScaledTickCount);
}
