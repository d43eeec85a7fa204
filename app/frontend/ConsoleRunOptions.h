#pragma once
// Options of the console program for production lines: listing tablets, choosing one by its
// location or updating all at once, programming an image file, JSON events and the strict
// mode. The window programs never offer them.
#include <string>

namespace CLI {
class App;
}
struct FrontEndOptions;

struct ConsoleRunOptions {
  bool list = false;       // --list: the configured tablets present; nothing is sent
  std::string location;    // --location: only the tablet plugged in there
  bool all = false;        // --all: every configured tablet present, at once
  std::string imageFile;   // --image: this Intel HEX file instead of the library's image
  std::string checkImage;  // --check-image: check this file on its own; no tablet is touched
  bool json = false;       // --json: one JSON object per event and line
  bool strict = false;     // --strict: no erase of a tablet whose boot info is not accepted,
                           // no start of a firmware that failed verification
  bool noConfirm = false;  // --no-confirm: success once RUN_APPLICATION is sent, as before
  bool watch = false;      // --watch: update each configured tablet plugged in, until Ctrl-C
  int row = 0;  // --row: the config.ini row (1-based) of a tablet found in its bootloader; 0: none
  // --arrival-wait: how long, in seconds, a tablet's bootloader is awaited after the restart
  // request (its first arrival on a PC waits for a driver to be installed)
  unsigned arrivalWait = 30;
};

// Adds the options above and --sim-count / --sim-faulty to a console program's parser.
void AddConsoleRunOptions(CLI::App& app, FrontEndOptions* options);
// What is wrong with a parsed combination of them (empty: nothing).
std::string CheckConsoleRunOptions(const FrontEndOptions& options);
