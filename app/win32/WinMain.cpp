// VarnBootLoader for Windows: the update window on plain Win32. With no arguments it is the
// plain updater (config.ini next to the executable, the system's tablets); the shared front-end
// options add a simulated tablet, a trace, another configuration file.
//
// Where an MFC program would enable the control container, create a shell manager and pick a
// visual manager, this program does nothing: no control of its two windows uses them.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/frontend/VarnBootLoaderApp.h"
#include "app/win32/RestartRegistration.h"
#include "app/win32/Win32DialogWindow.h"
#include "base/ProgramStart.h"
#include "base/WideTextWin32.h"

#include <windows.h>

#include <commctrl.h>

namespace {
// Help, version and errors of the command line: on the console when the program has one,
// else in a message box (a GUI program started from Explorer has no standard output).
void Report(const std::string& text, bool error) {
  const HANDLE out = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) {
    std::fputs(text.c_str(), error ? stderr : stdout);
    std::fflush(error ? stderr : stdout);
    return;
  }
  // The texts are plain ASCII but for the arguments they quote, UTF-8 as all arguments.
  MessageBoxW(nullptr, widetext::Widen(text, widetext::kCodePageUtf8).c_str(), L"VarnBootLoader",
              MB_OK | (error ? MB_ICONWARNING : 0));
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  int argc = __argc;
  char** argv = __argv;
  StartProgram(&argc, &argv);

  INITCOMMONCONTROLSEX controls;
  controls.dwSize = sizeof controls;  // 8
  controls.dwICC = ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);

  std::unique_ptr<Win32DialogWindow> window;
  MainWindowHost host;
  host.window = [&]() -> IDialogWindow* {
    window = std::make_unique<Win32DialogWindow>(instance);
    return window.get();
  };
  host.runModal = [&](CVarnBootLoaderDlg& dialog) { window->RunModal(dialog); };
  host.report = &Report;
  host.registerRestart = &RegisterForRestart;
  CVarnBootLoaderApp app;
  return app.InitInstance(argc, argv, host);
}
