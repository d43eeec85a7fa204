// VarnBootLoader on Linux: the update window on GTK 3. With no arguments it is the plain
// updater (config.ini next to the executable, the system's tablets); the shared front-end
// options add a simulated tablet, a trace, another configuration file.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "app/FrontEndOptions.h"
#include "app/FrontEndSetup.h"
#include "app/VarnBootLoaderDlg.h"
#include "app/gtk/GtkDialogWindow.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);  // takes GTK's own options (--display, ...) out first

  FrontEndProgram program;
  program.name = "VarnBootLoader";
  program.description =
      "Updates the firmware of a tablet listed in config.ini: press OneKeyUpdate.";
  FrontEndOptions options;
  const FrontEndParse parse = ParseFrontEndOptions(argc, argv, program, &options);
  if (!parse.proceed) {
    std::fputs(parse.output.c_str(), parse.outputIsError ? stderr : stdout);
    return parse.exitCode;
  }
  FrontEndSetup setup(options);
  std::string error;
  if (!setup.Init(&error)) {
    std::fprintf(stderr, "VarnBootLoader: %s\n", error.c_str());
    return 1;
  }

  GtkDialogWindow window;
  {
    CVarnBootLoaderDlg dialog(window, setup.Backend());
    setup.Configure(dialog);
    window.Run(dialog);
  }  // the dialog stops its link and releases the device before the window goes
  return 0;
}
