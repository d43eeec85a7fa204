#pragma once
// One-key updates as the console program runs them, one after another in this process, against
// one simulated tablet on the in-process bus that keeps its flash between runs. Each run is
// checked against the tablet itself: its flash, its erases and the commands it carried out.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/frontend/FrontEndOptions.h"
#include "app/frontend/FrontEndSetup.h"
#include "sim/SimFaults.h"
#include "sim/SimTablet.h"
#include "tests/app/TestSupport.h"

class VirtualHidBus;
class VirtualTablet;

// What one run left behind, as seen by the tablet and the process.
struct RunRecord {
  int status = -1;
  std::string lastStatus;
  bool buttonEnabled = false;
  size_t openHandles = 0;  // handles on the tablet's interfaces after the run
  long threadsBefore = 0;  // threads of the process before and after the run
  long threadsAfter = 0;
  uint32_t erases = 0;  // erases carried out during the run
  uint32_t applicationStarts = 0;
  uint32_t runApplicationFrames = 0;
  std::vector<uint8_t> commands;  // the commands carried out during the run (runs folded)
  bool flashHoldsImage = false;   // the tablet's flash equals the image, byte for byte
  std::string flashComparison;
};

class UpdateRunHarness {
 public:
  // `scale` speeds the link's clock and the program's pauses; the tablet answers at once.
  explicit UpdateRunHarness(const SimFaults& faults = SimFaults(), unsigned scale = 20);
  ~UpdateRunHarness();

  // Runs one update (a fresh dialog, as a new start of the console program would have).
  RunRecord Run();
  void SetFaults(const SimFaults& faults);
  // The speed of the link's clock and the program's pauses for the next runs.
  void SetScale(unsigned scale);
  // Plugs the tablet in again, in its bootloader, when it has been pulled out.
  void PlugBackIn();
  SimMode Mode();
  VirtualTablet& Tablet();
  size_t ImageLineCount() const { return m_image.size(); }

 private:
  TempConfig m_config;
  FrontEndOptions m_options;
  std::unique_ptr<FrontEndSetup> m_setup;
  VirtualHidBus* m_bus = nullptr;
  std::vector<std::string> m_image;  // the tablet's image, as the library gives it
  std::vector<uint8_t> m_expectedFlash;
  FILE* m_sink = nullptr;
};

long ThreadCount();
