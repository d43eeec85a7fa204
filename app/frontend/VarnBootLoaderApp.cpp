/*
 * Runs the program from command line to exit code, passing everything the user sees through the
 * host's callbacks. Options are parsed first, then the setup is initialised from them, and only
 * then is the window built, so a failure in either earlier step is reported without needing a
 * display.
 */
#include "app/frontend/VarnBootLoaderApp.h"

#include "app/dialog/VarnBootLoaderDlg.h"
#include "app/frontend/FrontEndOptions.h"
#include "app/frontend/FrontEndSetup.h"
#include "link/hid/PlatformBackend.h"

int CVarnBootLoaderApp::InitInstance(int argc, char** argv, const MainWindowHost& host) {
  FrontEndProgram program;
  program.name = "VarnBootLoader";
  program.description =
      "Updates the firmware of a tablet listed in config.ini: press OneKeyUpdate.";
  FrontEndOptions options;
  const FrontEndParse parse = ParseFrontEndOptions(argc, argv, program, &options);
  if (!parse.proceed) {
    host.report(parse.output, parse.outputIsError);
    return parse.exitCode;
  }
  FrontEndSetup setup(options);
  std::string error;
  if (!setup.Init(&error)) {
    host.report(program.name + ": " + error + "\n", true);
    return 1;
  }

  // Only a report: the run goes on and the window still opens.
  if (!options.simulate.enabled && PlatformHidBackendName() == nullptr) {
    host.report(program.name + ": this build has no HID backend and cannot see any tablet\n", true);
  }

  if ((m_dwRestartManagerSupportFlags & kRestartManagerSupportRestart) != 0 &&
      host.registerRestart) {
    host.registerRestart();
  }
  IDialogWindow* window = host.window();
  if (window == nullptr) {
    return 1;
  }
  if (host.platformBackend)
    host.platformBackend(setup.PlatformBackend());
  if (host.configPathGiven)
    host.configPathGiven(options.configPath);
  // Declared after the setup whose backend it is given, so it is destroyed first.
  CVarnBootLoaderDlg dialog(*window, setup.Backend());
  setup.Configure(dialog);
  host.runModal(dialog);
  // The dialog stops its link and releases the device as it goes, before the window does.
  return 0;
}
