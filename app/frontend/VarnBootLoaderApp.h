#pragma once
// The updater program: reads the front-end options, sets up the HID backend and runs the main
// dialog modally on the program's window layer. With no arguments it is the plain updater:
// config.ini next to the executable, the system's tablets.
#include <functional>
#include <string>

class CVarnBootLoaderDlg;
class IDialogWindow;
class IHidBackend;

// What the program asks of its window layer (Win32 or GTK).
struct MainWindowHost {
  // Builds the window layer; called once, after the command line has been accepted. Null
  // when no window can be shown (no display): `report` has then been told why.
  std::function<IDialogWindow*()> window;
  // Told, once the window is built, the system's HID backend the dialog runs on (null when a
  // simulated tablet stands in for it); may be null.
  std::function<void(IHidBackend* platform)> platformBackend;
  // Runs the dialog modally on that window until it has ended.
  std::function<void(CVarnBootLoaderDlg&)> runModal;
  // Shows command-line help, the version or an error (error: true).
  std::function<void(const std::string& text, bool error)> report;
  // Registers the program to be restarted by the system, with no arguments; null where the
  // system has no such service.
  std::function<void()> registerRestart;
  // Told, once the window is built, the config.ini given with --config (empty when none), so
  // that a message about it names it; may be null.
  std::function<void(const std::string& path)> configPathGiven;
};

// The restart-manager support the application object asks for.
constexpr unsigned kRestartManagerSupportRestart = 1;

class CVarnBootLoaderApp {
 public:
  CVarnBootLoaderApp() : m_dwRestartManagerSupportFlags(kRestartManagerSupportRestart) {}

  // The program's steps: options, HID backend, the main dialog run modally. Returns the exit
  // code: 0 once the window has closed, else that of the command line or setup failure.
  int InitInstance(int argc, char** argv, const MainWindowHost& host);

  unsigned m_dwRestartManagerSupportFlags;
};
