#include "tests/e2e/UpdateRunHarness.h"

#include <dirent.h>

#include "app/cli/ConsoleWindow.h"
#include "app/cli/ExitStatus.h"
#include "app/cli/UpdateRun.h"
#include "app/dialog/TimeScale.h"
#include "app/dialog/WindowLayer.h"
#include "hex/FlashModel.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "link/hid/virtual/VirtualHidBus.h"
#include "sim/ExpectedFlash.h"
#include "sim/VirtualTablet.h"

namespace {
const char kRow[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";  // image 0
}

long ThreadCount() {
  long count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.')
        ++count;
    }
    ::closedir(dir);
  }
  return count;
}

UpdateRunHarness::UpdateRunHarness(const SimFaults& faults, unsigned scale)
    : m_config(ProductsIni({kRow})) {
  m_options.configPath = m_config.Path();
  m_options.simulate.enabled = true;
  m_options.simulate.zeroDelay = true;
  m_options.simulate.faults = faults;
  m_options.timeScale = scale;
  m_options.quiet = true;
  m_options.noProgress = true;
  SetTimeScale(scale);
  m_setup = std::make_unique<FrontEndSetup>(m_options);
  std::string error;
  m_setup->Init(&error);
  m_bus = dynamic_cast<VirtualHidBus*>(&m_setup->Backend());
  HexLineList lines;
  Vbl_GetAsciiData(0, &lines);
  m_image.assign(lines.begin(), lines.end());
  PaintExpectedFlash(m_image, flash::kImageBase, flash::kImageSize, &m_expectedFlash);
  m_sink = std::fopen("/dev/null", "w");
}

UpdateRunHarness::~UpdateRunHarness() {
  m_setup.reset();
  if (m_sink != nullptr)
    std::fclose(m_sink);
  SetTimeScale(1);
}

VirtualTablet& UpdateRunHarness::Tablet() {
  return *m_setup->Tablet();
}

SimMode UpdateRunHarness::Mode() {
  return Tablet().Mode();
}

void UpdateRunHarness::SetFaults(const SimFaults& faults) {
  Tablet().With([&](SimTablet& sim) { sim.SetFaults(faults); });
}

void UpdateRunHarness::SetScale(unsigned scale) {
  m_options.timeScale = scale;
  SetTimeScale(scale);
}

void UpdateRunHarness::PlugBackIn() {
  if (Tablet().Paths().empty())
    Tablet().PlugIn(SimMode::kBootloader);
}

RunRecord UpdateRunHarness::Run() {
  RunRecord record;
  SimTabletCounters before;
  SimBootloaderCounters loaderBefore;
  size_t historyBefore = 0;
  Tablet().With([&](SimTablet& sim) {
    before = sim.Counters();
    loaderBefore = sim.Bootloader().Counters();
    historyBefore = sim.Bootloader().CommandHistory().size();
  });
  record.threadsBefore = ThreadCount();
  {
    ConsoleWindow::Settings settings;
    settings.quiet = true;
    settings.progress = false;
    ConsoleWindow window(settings, m_sink, m_sink);
    record.status = RunConsoleUpdate(window, *m_setup, m_options);
    record.lastStatus = window.LastStatus();
    record.buttonEnabled = window.IsItemEnabled(ctl::kOneKeyUpdate);
  }
  // What was due (a restart into the new firmware) has happened before the tablet is read.
  Tablet().WaitIdle(std::chrono::seconds(30));
  record.threadsAfter = ThreadCount();
  for (SimMode mode : {SimMode::kNormal, SimMode::kBootloader}) {
    for (int number : {-1, 0, 1, 2, 3}) {
      record.openHandles += m_bus->OpenHandleCount(Tablet().PathOf(mode, number));
    }
  }
  Tablet().With([&](SimTablet& sim) {
    const SimBootloader& loader = sim.Bootloader();
    record.erases = loader.Counters().erases - loaderBefore.erases;
    record.runApplicationFrames =
        loader.Counters().framesByCommand[5] - loaderBefore.framesByCommand[5];
    record.applicationStarts = sim.Counters().applicationStarts - before.applicationStarts;
    const std::vector<uint8_t>& history = loader.CommandHistory();
    record.commands.assign(history.begin() + static_cast<std::ptrdiff_t>(historyBefore),
                           history.end());
    record.flashComparison = CompareFlash(loader.Flash(), m_expectedFlash, flash::kImageBase);
  });
  record.flashHoldsImage = record.flashComparison == "match";
  return record;
}
