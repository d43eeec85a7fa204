#pragma once
// Many one-key updates in a row in one process against one simulated tablet, every tenth with
// a fault (after which the tablet is plugged back in and cleared), and what the process holds
// after the tenth and after the last: open file descriptors, threads, resident memory.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/UpdateRunHarness.h"

struct ProcessFigures {
  long fds = 0;
  long threads = 0;
  long rssKb = 0;
};
ProcessFigures MeasureProcess();

struct SoakResult {
  int updates = 0;
  int successes = 0;
  int faulted = 0;
  // Runs that broke a rule (see BrokenRules): one line each naming the run, its faults, the
  // rules broken and the tablet's command history.
  std::vector<std::string> unsound;
  ProcessFigures afterTenth;
  ProcessFigures afterLast;
};

// Runs `updates` updates (at least 10); `onRun` sees each run's number (1-based) and record.
SoakResult RunSoak(int updates, const std::function<void(int, const RunRecord&)>& onRun = {});
