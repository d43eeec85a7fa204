// VarnBootLoaderCli: the one-key update of the VarnBootLoader window, on a console.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/cli/ExitStatus.h"
#include "app/cli/pipeline/InterruptGuard.h"
#include "app/cli/render/DebugLines.h"
#include "app/cli/render/OutputWrite.h"
#include "app/cli/runners/ConsoleProgram.h"
#include "app/cli/runners/HistoryQuery.h"
#include "app/cli/runners/ImageCheck.h"
#include "app/frontend/FrontEndOptions.h"
#include "app/frontend/FrontEndSetup.h"
#include "base/DebugOutput.h"
#include "base/ProgramStart.h"
#include "link/hid/PlatformBackend.h"

int main(int argc, char** argv) {
  // Takes the addresses of argc and argv, so it can replace both; it has to run before the options
  // are parsed from them.
  StartProgram(&argc, &argv);
  FrontEndProgram program;
  program.name = "VarnBootLoaderCli";
  program.description =
      "Finds a tablet listed in config.ini, restarts it into its bootloader, erases, programs "
      "and verifies its firmware, and starts it. Status texts are printed as the window would "
      "show them.";
  program.epilogue = exitstatus::Table();
  program.console = true;

  FrontEndOptions options;
  const FrontEndParse parse = ParseFrontEndOptions(argc, argv, program, &options);
  if (!parse.proceed) {
    // --help and --version to a full disk: a failure like any output lost.
    const int lost = WriteAndFlush(parse.outputIsError ? stderr : stdout, parse.output);
    // Only lost standard output turns a success into kIoError. A refused command line keeps its
    // own exit code even when its message to stderr is lost.
    if (lost != 0 && !parse.outputIsError && parse.exitCode == exitstatus::kSuccess) {
      std::fprintf(stderr, "VarnBootLoaderCli: standard output could not be written: %s\n",
                   std::strerror(lost));
      return exitstatus::kIoError;
    }
    return parse.exitCode;
  }

  SetDebugOutputOnStderr(options.verbose, &VerboseLineAroundBars);
  // Comes before each of the runs below: DialogSession polls this guard's Pending() to end an
  // update early and tell where the tablet stands.
  interruptguard::Install();
  // Tested first, so an image check wins when a history query is asked for as well.
  if (!options.run.checkImage.empty())
    return RunImageCheck(options);  // a file alone: no tablet, config.ini or backend
  if (options.run.history.query)
    return RunHistoryQuery(options);  // the history file alone
  FrontEndSetup setup(options);
  std::string error;
  // A failed Init leaves its reason in `error`, and the run ends here with kCannotCreate.
  if (!setup.Init(&error)) {
    return RefuseConsoleRun(options, error, exitstatus::kCannotCreate,
                            OutcomeText(Outcome::kCannotCreate));
  }

  // A null name means no platform backend was built in; a simulated run skips the test because it
  // needs none.
  if (!options.simulate.enabled && PlatformHidBackendName() == nullptr) {
    std::fputs(
        "VarnBootLoaderCli: this build has no HID backend and cannot see any tablet; rebuild "
        "with -DVBL_BUILD_LINUX_HID=ON, or run a simulated tablet with --simulate\n",
        stderr);
    return exitstatus::kNoHidBackend;
  }

  // `setup` and `options` live on this stack frame, so both outlast the run that borrows them.
  return RunConsoleProgram(setup, options);
}
