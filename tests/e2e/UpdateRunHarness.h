#pragma once
// One-key updates as the console program runs them, one after another in this process, against
// one simulated tablet on the in-process bus that keeps its flash between runs. Each run is
// checked against the tablet itself: its flash, its erases and the commands it carried out.
//
// The runs keep the program's own time limits, so that a busy machine cannot reach them: the
// clock runs faster only where the run waits for a give-up that must come (from the moment the
// tablet leaves a command unanswered on purpose), or where a run's outcome is free anyway
// (random losses, see Run's `scale`).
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
  // Threads of the process before the run, and those of the run still there once every
  // thread it ended has left the kernel's task list (or after a bound only a hang reaches).
  long threadsBefore = 0;
  long threadsAfter = 0;
  // How long after the run's end its ended threads were still listed (0: none was).
  long threadExitWaitUs = 0;
  uint32_t erases = 0;  // erases carried out during the run
  uint32_t applicationStarts = 0;
  uint32_t runApplicationFrames = 0;
  std::vector<uint8_t> commands;  // the commands carried out during the run (runs folded)
  bool flashHoldsImage = false;   // the tablet's flash equals the image, byte for byte
  std::string flashComparison;
};

class UpdateRunHarness {
 public:
  // The clock's speed-up once the tablet leaves a command unanswered on purpose.
  static constexpr unsigned kGiveUpScale = 100;

  explicit UpdateRunHarness(const SimFaults& faults = SimFaults());
  ~UpdateRunHarness();

  // Runs one update (a fresh dialog, as a new start of the console program would have).
  // `scale` > 1 speeds the link's clock and the program's pauses for the whole run: only for
  // runs whose outcome is not judged, since a busy machine can reach the shortened limits.
  RunRecord Run(unsigned scale = 1);
  void SetFaults(const SimFaults& faults);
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

// The numbers a /proc folder lists (task ids, descriptors), and this process's thread ids.
std::vector<long> NumberedEntries(const char* folder);
std::vector<long> ThreadIds();

// The faults, as the console program's options would set them ("none" without any).
std::string DescribeFaults(const SimFaults& faults);
// The commands a tablet carried out, by name, runs of one code folded ("none" when empty).
std::string DescribeCommands(const std::vector<uint8_t>& commands);
// The rules a run broke, whatever its outcome: false success, no outcome, an outcome the status
// line does not name, the button left disabled, a thread or a device handle left, an erase
// without an image in hand or in the middle of programming, success without the new firmware
// started, or a tablet that came back without success. Empty for a sound run.
std::vector<std::string> BrokenRules(const RunRecord& run);
// One line naming the run, its faults, the rules it broke and the tablet's command history.
std::string DescribeUnsoundRun(const std::string& name, const SimFaults& faults,
                               const RunRecord& run, const std::vector<std::string>& rules);
