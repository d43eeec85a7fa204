#include "tests/e2e/Soak.h"

#include <unistd.h>

#include <fstream>

#include "app/cli/ExitStatus.h"

namespace {
// The faults of every tenth update, in turn: interruptions and losses that end the update early
// or make it retry.
SimFaults FaultOfTurn(int turn) {
  SimFaults faults;
  faults.seed = static_cast<uint64_t>(turn) + 1;
  switch (turn % 4) {
    case 0:
      faults.unplugAtRecord = 1000;
      break;
    case 1:
      faults.dropIn = faults.dropOut = 0.01;
      break;
    case 2:
      faults.silentAtCommand = 3;
      break;
    default:
      faults.unplugAtCommand = 2;
      break;
  }
  return faults;
}
}  // namespace

ProcessFigures MeasureProcess() {
  ProcessFigures figures;
  figures.fds =
      static_cast<long>(NumberedEntries("/proc/self/fd").size()) - 1;  // less the one reading
  figures.threads = static_cast<long>(ThreadIds().size());
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  figures.rssKb = resident * (::sysconf(_SC_PAGESIZE) / 1024);
  return figures;
}

SoakResult RunSoak(int updates, const std::function<void(int, const RunRecord&)>& onRun) {
  SoakResult result;
  UpdateRunHarness harness;
  for (int n = 1; n <= updates; ++n) {
    const bool faulted = n % 10 == 0;
    const SimFaults faults = faulted ? FaultOfTurn(n / 10) : SimFaults();
    if (faulted)
      harness.SetFaults(faults);
    // Random losses leave the outcome open: that run may go at the faster clock.
    const bool random = faults.dropIn > 0 || faults.dropOut > 0;
    const RunRecord run = harness.Run(random ? UpdateRunHarness::kGiveUpScale : 1);
    if (faulted) {
      harness.SetFaults(SimFaults());
      harness.PlugBackIn();
      ++result.faulted;
    }
    const std::vector<std::string> broken = BrokenRules(run);
    if (!broken.empty())
      result.unsound.push_back(
          DescribeUnsoundRun("update " + std::to_string(n), faults, run, broken));
    if (run.status == exitstatus::kSuccess)
      ++result.successes;
    ++result.updates;
    if (onRun)
      onRun(n, run);
    if (n == 10)
      result.afterTenth = MeasureProcess();
  }
  result.afterLast = MeasureProcess();
  return result;
}
