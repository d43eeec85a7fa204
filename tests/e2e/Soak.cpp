#include "tests/e2e/Soak.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>

#include "app/cli/ExitStatus.h"

namespace {
long CountEntries(const char* folder) {
  long count = 0;
  if (DIR* dir = ::opendir(folder)) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.')
        ++count;
    }
    ::closedir(dir);
  }
  return count;
}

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
  figures.fds = CountEntries("/proc/self/fd") - 1;  // less the one reading the folder
  figures.threads = CountEntries("/proc/self/task");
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
    if (faulted)
      harness.SetFaults(FaultOfTurn(n / 10));
    const RunRecord run = harness.Run();
    if (faulted) {
      harness.SetFaults(SimFaults());
      harness.PlugBackIn();
      ++result.faulted;
    }
    // A success is the image in the flash and the tablet restarted into it, once.
    const bool falseSuccess =
        run.status == exitstatus::kSuccess && (!run.flashHoldsImage || run.applicationStarts != 1);
    if (falseSuccess || run.status == exitstatus::kTimeout || run.openHandles != 0 ||
        run.threadsAfter != run.threadsBefore || !run.buttonEnabled) {
      ++result.unsound;
    }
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
