/*
 * Checks that can end a run before any tablet is touched: the image is compared with the SHA-256
 * the user named, and the history file is opened for appending. Each returns 0 to go on, or the
 * exit status after telling the failure. The image check also tells the run's outcome, while
 * opening the history leaves that to its caller.
 */
#include "app/cli/runners/RunStartChecks.h"

#include <vector>

#include "app/cli/ExitStatus.h"
#include "app/cli/history/RunHistory.h"
#include "app/cli/render/RunEvents.h"
#include "app/config/ProductConfig.h"
#include "base/Sha256.h"
#include "imagelib/VarnBootLoaderSrc.h"

namespace {
// Tells the failure only, so that several mismatches can be followed by a single outcome.
void TellMismatch(IRunEvents& events, const std::string& text, const std::string& file) {
  RunError error;
  error.text = text;
  error.status = exitstatus::kImageHashMismatch;
  error.file = file;
  events.Failure(error);
}
}  // namespace

int CheckImagePin(const FrontEndOptions& options, const std::string& fileSha256,
                  IRunEvents& events) {
  // Normalised first, because the comparisons below are plain string comparisons.
  const std::string pinned = NormalizeSha256Hex(options.run.history.imageSha256);
  if (pinned.empty())
    return 0;
  const std::string& file = options.run.imageFile;
  bool refused = false;
  if (!file.empty()) {
    // An empty hash means it could not be computed. It never equals the pin, so the run is refused
    // and the hash told as "unknown".
    if (fileSha256 != pinned) {
      TellMismatch(events,
                   "the image file's SHA-256 is " + (fileSha256.empty() ? "unknown" : fileSha256) +
                       ", not " + pinned + " as --image-sha256 names; nothing was sent",
                   file);
      refused = true;
    }
  } else {
    // The image library: whichever row a tablet turns out to be, its image must be the one named.
    const std::string config =
        options.configPath.empty() ? DefaultConfigPath() : options.configPath;
    std::vector<ProductEntry> rows;
    LoadProductTable(config, &rows);
    bool any = false;
    // The loop goes on after a mismatch so that each offending row is told. One is enough to
    // refuse the run, whether or not such a tablet is attached: if rows 1 and 3 have images and
    // only row 1 matches, row 3 refuses it.
    for (size_t i = 0; i < rows.size(); ++i) {
      const ProductEntry& row = rows[i];
      const int index = Vbl_SetTabletType(row.normalVid, row.normalPid, row.normalMi, 0);
      const std::string sha256 = LibraryImageSha256(index);
      if (sha256.empty())
        continue;  // no image: such a tablet is not erased
      any = true;
      if (sha256 != pinned) {
        TellMismatch(events,
                     "image " + std::to_string(index) + " of config.ini row " +
                         std::to_string(i + 1) + " has SHA-256 " + sha256 + ", not " + pinned +
                         " as --image-sha256 names; nothing was sent (--image FILE programs "
                         "another image, --config a list of the pinned image's products)",
                     config);
        refused = true;
      }
    }
    // Without this, a table with no images at all would pass, having nothing that mismatches.
    if (!any) {
      TellMismatch(events,
                   "no row of config.ini has an image in the image library, so none has SHA-256 " +
                       pinned + " as --image-sha256 names; nothing was sent",
                   config);
      refused = true;
    }
  }
  if (!refused)
    return 0;
  events.Outcome("", exitstatus::kImageHashMismatch, OutcomeText(Outcome::kImageHashMismatch));
  return exitstatus::kImageHashMismatch;
}

// Keeps the folder and replaces the name: "data/history.jsonl" gives
// "data/simulated-history.jsonl", and a path without a folder gives the bare new name.
std::string SimulatedHistoryPath(const std::string& defaultPath) {
  const size_t folderEnd = defaultPath.find_last_of("/\\");
  return defaultPath.substr(0, folderEnd == std::string::npos ? 0 : folderEnd + 1) +
         "simulated-history.jsonl";
}

int OpenRunHistory(const FrontEndOptions& options, RunHistory* history, IRunEvents& events) {
  constexpr char kWayOut[] =
      "; nothing was sent to any tablet. Choose another file with --history-file PATH, or "
      "update without a record with --no-history";
  std::string path = options.run.history.file;
  std::string why;
  RunError error;
  error.status = exitstatus::kCannotCreate;
  const bool simulated = options.simulate.enabled;
  if (path.empty()) {
    path = DefaultHistoryPath(&why);
    if (path.empty()) {
      error.text = "no place for the history file: " + why + kWayOut;
      events.Failure(error);
      return error.status;
    }
    // Only the default path is redirected; a file named by the user is kept for a simulated run
    // too, and Open is told that the run is simulated.
    if (simulated)
      path = SimulatedHistoryPath(path);
  }
  // On success the caller's `history` is left open for the run to record into.
  if (history->Open(path, simulated, &why))
    return 0;
  error.text = "the history file " + path + " cannot be opened for appending: " + why + kWayOut;
  error.file = path;
  events.Failure(error);
  return error.status;
}
