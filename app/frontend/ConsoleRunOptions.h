#pragma once
// Options of the console program for production lines: listing tablets, choosing one by its
// location or updating all at once, programming an image file, JSON events and the strict
// mode. The window programs never offer them.
#include <cstdint>
#include <string>

#include "app/frontend/HistoryOptions.h"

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
  // --image-release: the release (bcdDevice) the --image file's firmware reports; 0: unknown,
  // and the releases are not compared.
  uint16_t imageRelease = 0;
  bool reinstall = false;   // --reinstall: program a tablet that has the image's release
  bool allowOlder = false;  // --allow-older: program a tablet whose release is newer
  HistoryOptions history;   // the record of every update, its query, the image's hash
  // --arrival-wait: how long, in seconds, a tablet's bootloader is awaited after the restart
  // request (its first arrival on a PC waits for a driver to be installed)
  unsigned arrivalWait = 30;
  // --dashboard: with --watch, serve the station's dashboard at this address and port (-1: none)
  std::string dashboardHost;
  int dashboardPort = -1;
};

// Adds the options above and the simulated tablets' --sim-count, --sim-faulty, --sim-release,
// --sim-serial and --sim-stale-release to a console program's parser.
void AddConsoleRunOptions(CLI::App& app, FrontEndOptions* options);
// What is wrong with a parsed combination of them (empty: nothing).
std::string CheckConsoleRunOptions(const FrontEndOptions& options);
