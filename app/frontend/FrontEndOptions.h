#pragma once
// Command-line options shared by the console program and the GUI programs. With no arguments
// every program behaves as the plain updater: config.ini next to the executable, the system's
// HID devices, no trace.
#include <cstdint>
#include <string>
#include <vector>

#include "app/dialog/Outcomes.h"
#include "app/frontend/ConsoleRunOptions.h"
#include "sim/SimFaults.h"

struct SimulateOptions {
  bool enabled = false;
  // The tablet's identities; when not given, those of the configuration's first product.
  bool identityGiven = false;
  uint16_t normalVid = 0;
  uint16_t normalPid = 0;
  int normalMi = 0;
  uint16_t bootVid = 0;
  uint16_t bootPid = 0;
  bool startInBootloader = false;
  bool zeroDelay = false;  // every simulated step immediate
  SimFaults faults;
  unsigned count = 1;    // tablets on the bus (console program)
  int faultyIndex = -1;  // the one tablet with the faults; -1: every tablet
  // Console program: the releases (bcdDevice) the tablets have before the update, applied to
  // the tablets in turn (empty: the simulation's default), and their serial numbers, one per
  // tablet (those beyond the list: VARN0000, VARN0001, ... by position).
  std::vector<uint16_t> releases;
  std::vector<std::string> serials;
};

// How the console program shows progress: bars on a terminal, lines elsewhere (auto), or
// always one of them.
enum class ProgressMode { kAuto, kBar, kLines };

struct FrontEndOptions {
  std::string configPath;  // empty: config.ini next to the executable
  SimulateOptions simulate;
  std::string traceFile;  // empty: no trace
  // Simulation only: the link's clock and the program's pauses run this many times faster,
  // and the simulated tablet's timings shrink alike.
  unsigned timeScale = 1;
  bool quiet = false;    // console program only
  bool verbose = false;  // console program only: debug trace lines on standard error
  // Console program only: overall limit in seconds (0: derived from the commands' retries).
  unsigned timeoutSeconds = 0;
  bool noProgress = false;
  ProgressMode progressMode = ProgressMode::kAuto;
  ConsoleRunOptions run;  // console program only
};

struct FrontEndProgram {
  std::string name;         // e.g. "VarnBootLoaderCli"
  std::string description;  // first line of --help
  std::string epilogue;     // text after the options in --help (e.g. exit statuses)
  // The console program: offers --quiet, --verbose, --timeout and --no-progress, and refuses
  // arguments it does not know (the window programs pass over them).
  bool console = false;
};

struct FrontEndParse {
  bool proceed = true;  // false: print `output` and exit with `exitCode`
  int exitCode = 0;
  std::string output;  // help, version or error text
  bool outputIsError = false;
};

// Exit status of a command line the program cannot use.
constexpr int kExitUsage = ExitStatusOf(Outcome::kUsage);

FrontEndParse ParseFrontEndOptions(const std::vector<std::string>& args,
                                   const FrontEndProgram& program, FrontEndOptions* options);
FrontEndParse ParseFrontEndOptions(int argc, const char* const* argv,
                                   const FrontEndProgram& program, FrontEndOptions* options);

// Parses "NVID:NPID:NMI,BVID:BPID" (hexadecimal IDs, decimal interface, which may be -1).
bool ParseSimulateIdentity(const std::string& text, SimulateOptions* simulate);
