// VarnBootLoader on Linux: the update window on GTK 3.
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/frontend/VarnBootLoaderApp.h"
#include "app/gtk/DeniedDevices.h"
#include "app/gtk/GtkDialogWindow.h"

int main(int argc, char** argv) {
  // Takes GTK's own options (--display, ...) out first; --help and --version need no display.
  const bool display = gtk_init_check(&argc, &argv);

  // Null until host.window succeeds; runModal, platformBackend and configPathGiven dereference it
  // unchecked, so they may run only after that. Declared before host and app, it is destroyed
  // after them.
  std::unique_ptr<GtkDialogWindow> window;
  MainWindowHost host;
  host.window = [&]() -> IDialogWindow* {
    // A missing display counts only once a window is asked for; a failed gtk_init_check alone does
    // not end the program.
    if (!display) {
      std::fputs("VarnBootLoader: cannot open the display\n", stderr);
      return nullptr;
    }
    window = std::make_unique<GtkDialogWindow>();
    // Lends the pointer; main's unique_ptr keeps ownership.
    return window.get();
  };
  host.runModal = [&](CVarnBootLoaderDlg& dialog) { window->Run(dialog); };
  host.platformBackend = [&](IHidBackend* platform) {
    window->SetDeniedDeviceSource(DeniedDeviceSource(platform));
  };
  host.configPathGiven = [&](const std::string& path) { window->SetGivenConfigPath(path); };
  host.report = [](const std::string& text, bool error) {
    std::fputs(text.c_str(), error ? stderr : stdout);
  };
  CVarnBootLoaderApp app;
  return app.InitInstance(argc, argv, host);
}
