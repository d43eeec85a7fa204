/*
 * Registers the console program's own command-line options with a CLI11 parser and, after the
 * parse, judges whether the chosen combination makes sense. AddConsoleRunOptions ties options to
 * fields of the caller's FrontEndOptions, so values land there while CLI11 parses, and a value
 * that is wrong by itself is refused at that stage. CheckConsoleRunOptions then reads the filled
 * fields and returns the first conflict it finds as text. It tells a given option from an absent
 * one by comparing fields with their defaults, so a changed default needs a matching change in its
 * tests.
 */
#include "app/frontend/ConsoleRunOptions.h"

#include <CLI/CLI.hpp>

#include "app/frontend/DashboardAddress.h"
#include "app/frontend/FrontEndOptions.h"
#include "app/frontend/ReleaseNumbers.h"

// CLI11 keeps references to the bound fields and the lambdas below capture by reference, so
// `options` must stay alive and in place until the parse is over. An option that is not given
// leaves its field at the default.
void AddConsoleRunOptions(CLI::App& app, FrontEndOptions* options) {
  ConsoleRunOptions& run = options->run;
  app.add_flag("--list", run.list,
               "List the configured tablets present (location, mode, VID:PID, interface, "
               "config.ini row) and send nothing");
  // A CLI11 check returns an error text, or an empty string for a good value. An empty location is
  // refused because an empty field means that the option was not given.
  app.add_option("--location", run.location,
                 "Update only the tablet plugged in at LOC (as --list shows it)")
      ->check(
          [](const std::string& location) { return location.empty() ? "needs a location" : ""; })
      ->type_name("LOC");
  app.add_flag("--all", run.all,
               "Update every configured tablet present, at once; each line is prefixed with "
               "the tablet's location");
  // An empty name is refused for the same reason as an empty location: CheckConsoleRunOptions
  // takes an empty `imageFile` for no --image at all.
  app.add_option("--image", run.imageFile,
                 "Program this Intel HEX file instead of the library's image; the whole file "
                 "is checked before anything is sent")
      ->check([](const std::string& path) { return path.empty() ? "needs a file" : ""; })
      ->type_name("FILE");
  app.add_option("--check-image", run.checkImage,
                 "Check this Intel HEX file and print what an update would program from it "
                 "(lines, data records, flash range, CRC-16) or its first fault; no tablet, "
                 "config.ini or HID backend is needed (status 0, or 5 for a refused file)")
      ->check([](const std::string& path) { return path.empty() ? "needs a file" : ""; })
      ->type_name("FILE");
  app.add_flag("--json", run.json, "One JSON object per line for each event instead of text");
  app.add_flag("--strict", run.strict,
               "Do not erase a tablet whose READ_BOOT_INFO reply is not accepted, and do not "
               "start a firmware that failed verification");

  app.add_flag("--no-confirm", run.noConfirm,
               "Count \"Burn success.\" and its RUN_APPLICATION as success at once, without "
               "waiting for the tablet to come back in normal mode");

  app.add_flag("--watch", run.watch,
               "Keep running as a station: update every configured tablet plugged in, at any "
               "location (several at once), each once until it is unplugged; Ctrl-C ends");

  app.add_option_function<std::string>(
         "--dashboard",
         [&run](const std::string& text) {
           if (!ParseDashboardAddress(text, &run.dashboardHost, &run.dashboardPort))
             throw CLI::ValidationError("--dashboard",
                                        "expected [ADDRESS:]PORT, e.g. 8080 or 0.0.0.0:8080");
         },
         "With --watch: serve the station's dashboard (a page of tiles, /events, /api/state, "
         "/metrics) on PORT, at 127.0.0.1 unless ADDRESS is given; it only reads")
      ->type_name("[ADDRESS:]PORT");

  // PositiveNumber keeps out 0, which in the field stands for no row given.
  app.add_option("--row", run.row,
                 "A tablet found in its bootloader is of config.ini row N (1-based) and gets "
                 "that row's image; needed where several rows share its bootloader identity")
      ->check(CLI::PositiveNumber)
      ->type_name("N");
  app.add_option("--arrival-wait", run.arrivalWait,
                 "After a tablet is asked to restart, await its bootloader up to SECONDS "
                 "(default 30; at least 4): its first restart on a PC waits for a driver. The "
                 "bootloader's arrival ends the wait at once")
      ->check(CLI::Range(4u, 3600u))
      ->type_name("SECONDS");

  app.add_option_function<std::string>(
         "--image-release",
         [&run](const std::string& text) {
           // Release 0 is refused even if the text parses, because 0 in the field means unknown:
           // the releases would not be compared and the test for a missing --image would not
           // notice the option.
           if (!ParseReleaseText(text, &run.imageRelease) || run.imageRelease == 0)
             throw CLI::ValidationError("--image-release", "expected a release X.YY, e.g. 1.01");
         },
         "The release the --image file's firmware reports once it runs (its bcdDevice): "
         "tablets are compared with it as with a library image's; without it the release is "
         "unknown and every tablet is programmed")
      ->type_name("X.YY");
  app.add_flag("--reinstall", run.reinstall,
               "Program a tablet that already runs the image's release (else it is left alone: "
               "up to date, status 0)");
  app.add_flag("--allow-older", run.allowOlder,
               "Program a tablet whose release is newer than the image's (else it is refused "
               "before anything is sent, status 20)");
  AddHistoryOptions(app, &run.history);

  const std::string sim = "Simulated tablet";
  app.add_option("--sim-count", options->simulate.count,
                 "Number of simulated tablets, at locations sim-0, sim-1, ..., alternating "
                 "between the configured products")
      ->check(CLI::Range(1u, 127u))
      ->type_name("N")
      ->group(sim);
  // Only the lower bound can be checked here, since --sim-count may come later on the command
  // line. CheckConsoleRunOptions compares the two once both are known.
  app.add_option("--sim-faulty", options->simulate.faultyIndex,
                 "The faults apply only to this tablet (0-based); default: to every tablet")
      ->check(CLI::NonNegativeNumber)
      ->type_name("K")
      ->group(sim);
  SimulateOptions& simulate = options->simulate;
  app.add_option_function<std::string>(
         "--sim-release",
         [&simulate](const std::string& text) {
           if (!ParseReleaseList(text, &simulate.releases))
             throw CLI::ValidationError("--sim-release",
                                        "expected releases X.YY, comma-separated, e.g. 1.00,1.01");
         },
         "The simulated tablets' release before the update; a comma list is applied to the "
         "tablets in turn (default 1.00)")
      ->type_name("X.YY[,...]")
      ->group(sim);
  app.add_option_function<std::string>(
         "--sim-serial",
         [&simulate](const std::string& text) {
           if (!ParseSerialList(text, &simulate.serials))
             throw CLI::ValidationError("--sim-serial",
                                        "expected serial numbers of 1 to 30 printable "
                                        "characters without spaces, comma-separated");
         },
         "The simulated tablets' USB serial numbers, one per tablet in order (default "
         "VARN0000, VARN0001, ...)")
      ->type_name("S[,...]")
      ->group(sim);
  app.add_flag("--sim-stale-release", simulate.faults.staleRelease,
               "After the update the tablet comes back with the release it had before")
      ->group(sim);
}

// The order of the tests decides which message is shown: `--check-image F --list --all` is told
// about --check-image, not about --list. `simulate.enabled` must already be set, as the simulation
// test reads it.
std::string CheckConsoleRunOptions(const FrontEndOptions& options) {
  const ConsoleRunOptions& run = options.run;
  const SimulateOptions& sim = options.simulate;
  if (const std::string history = CheckHistoryOptions(options); !history.empty())
    return history;
  // A field that differs from its default shows that one of these options was used; without
  // --simulate it would have no tablet to act on.
  if ((sim.count != 1 || sim.faultyIndex >= 0 || !sim.releases.empty() || !sim.serials.empty() ||
       sim.faults.staleRelease) &&
      !sim.enabled)
    return "--sim-count, --sim-faulty, --sim-release, --sim-serial and --sim-stale-release need "
           "--simulate";
  if (run.imageRelease != 0 && run.imageFile.empty())
    return "--image-release tells the release of an --image file: it needs --image (a library "
           "image carries its own)";
  // The sign is tested before the cast because the default -1 would turn into a huge unsigned
  // number and be refused. With a count of 3 the valid indexes are 0 to 2, so 3 is reported as
  // missing.
  if (sim.faultyIndex >= 0 && static_cast<unsigned>(sim.faultyIndex) >= sim.count)
    return "--sim-faulty: there is no tablet " + std::to_string(sim.faultyIndex) + " of " +
           std::to_string(sim.count);
  // --json is not in this list, so it may accompany --check-image.
  if (!run.checkImage.empty() && (run.list || run.all || run.watch || !run.location.empty() ||
                                  !run.imageFile.empty() || run.strict || run.noConfirm))
    return "--check-image touches no tablet: it goes with none of --list, --all, --watch, "
           "--location, --image, --strict or --no-confirm";
  if (run.list &&
      (run.all || !run.imageFile.empty() || run.strict || run.noConfirm || run.row != 0))
    return "--list sends nothing: it does not go with --all, --image, --strict, --no-confirm or "
           "--row";
  if (run.all && !run.location.empty())
    return "--all and --location exclude each other";
  // Port 0 is a valid request for any free port, so the test for a given --dashboard is `>= 0`;
  // only -1 means none.
  if (run.dashboardPort >= 0 && !run.watch)
    return "--dashboard shows a station: it needs --watch";
  if (run.watch && (run.list || run.all))
    return "--watch updates every tablet plugged in: it does not go with --list or --all";
  // A tablet's return in normal mode is what tells its restart from its removal.
  if (run.watch && run.noConfirm)
    return "--watch waits for each tablet's return to tell a restart from an unplug: it does "
           "not go with --no-confirm";
  return std::string();
}
