/*
 * Turns a program's arguments into a FrontEndOptions, or into a text and exit status to end with.
 * The arguments pass through three stages: options are registered with a CLI11 parser, the parse
 * fills a local FrontEndOptions and a ParseScratch, and Complete converts the scratch values and
 * checks combinations. The caller's options are written only after all three succeed. Console and
 * window programs share the path, but only the console program gets the console options and their
 * combination check.
 */
#include "app/frontend/FrontEndOptions.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <sstream>

#include "app/dialog/BuildDate.h"
#include "app/frontend/FrontEndUsage.h"
#include "link/hid/PlatformBackend.h"

namespace {
// Accepts one to four hex digits with an optional 0x, so the result always fits 16 bits: `0x1A2B`
// and `1A2B` both give 0x1A2B. A bare `0x` keeps its prefix, because the length test wants more
// than two characters, and then fails on the `x`.
bool ParseHex16(const std::string& text, uint16_t* value) {
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
  }
  if (digits.empty() || digits.size() > 4)
    return false;
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      return false;
  }
  *value = static_cast<uint16_t>(std::strtoul(digits.c_str(), nullptr, 16));
  return true;
}

// Reads a decimal number of up to four characters, sign included. A lone `-` is refused because no
// digit follows, and of the negative numbers only -1, meaning any interface, passes the final
// test.
bool ParseInterface(const std::string& text, int* value) {
  if (text.empty() || text.size() > 4)
    return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size())
    return false;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])))
      return false;
  }
  *value = std::atoi(text.c_str());
  return *value >= -1;
}

// Goes into the --version text, so that a build without a HID backend can be recognised there.
std::string HidBackendLine() {
  const char* name = PlatformHidBackendName();
  return std::string("HID backend: ") +
         (name != nullptr ? name : "none (this build sees no tablet; only --simulate works)");
}

// Keeps empty parts, so callers can rely on the count to spot stray separators. std::getline
// yields nothing after a final separator, so that last empty part is added by hand: `a,b,` gives
// three parts, not two. An empty text gives none.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator))
    parts.push_back(part);
  if (!text.empty() && text.back() == separator)
    parts.emplace_back();
  return parts;
}
}  // namespace

// For `1A2B:3C01:2,1A2B:3CFF` the comma yields two modes, and the colons yield three normal parts
// and two bootloader parts; any other count is refused.
bool ParseSimulateIdentity(const std::string& text, SimulateOptions* simulate) {
  const std::vector<std::string> modes = Split(text, ',');
  if (modes.size() != 2)
    return false;
  const std::vector<std::string> normal = Split(modes[0], ':');
  const std::vector<std::string> boot = Split(modes[1], ':');
  if (normal.size() != 3 || boot.size() != 2)
    return false;
  // Works on a copy so that a fault in a later part leaves `simulate` untouched. The copy also
  // carries over the settings that are not part of the identity, such as `enabled` and the faults.
  SimulateOptions parsed = *simulate;
  if (!ParseHex16(normal[0], &parsed.normalVid) || !ParseHex16(normal[1], &parsed.normalPid) ||
      !ParseInterface(normal[2], &parsed.normalMi) || !ParseHex16(boot[0], &parsed.bootVid) ||
      !ParseHex16(boot[1], &parsed.bootPid)) {
    return false;
  }
  parsed.identityGiven = true;
  *simulate = parsed;
  return true;
}

FrontEndParse ParseFrontEndOptions(int argc, const char* const* argv,
                                   const FrontEndProgram& program, FrontEndOptions* options) {
  std::vector<std::string> args;
  // Skips argv[0], the program's name, as the vector overload expects arguments only.
  for (int i = 1; i < argc; ++i)
    args.emplace_back(argv[i]);
  return ParseFrontEndOptions(args, program, options);
}

namespace {
// What the parse fills beside the options themselves, for the checks after it.
struct ParseScratch {
  std::string identity;  // --simulate's value
  std::string progressMode = "auto";
  double drop = 0.0;
  double corrupt = 0.0;
  // Both pointers belong to the CLI::App that created them and are valid only while it lives. They
  // are kept because Complete has to ask whether the option was given, which the stored value
  // cannot tell.
  CLI::Option* simulate = nullptr;
  CLI::Option* seed = nullptr;
};

void AddGeneralOptions(CLI::App& app, FrontEndOptions* parsed, ParseScratch* scratch) {
  app.add_option("--config", parsed->configPath,
                 "Product list to read instead of the config.ini looked for beside the program "
                 "(on Linux also in ~/.config/varn-bootloader and /etc/varn-bootloader)")
      ->type_name("PATH");
  // With expected(0, 1) the value may be left out. A bare --simulate leaves `identity` empty but
  // still counts as given, which is why Complete looks at the option's count and not at the text.
  scratch->simulate =
      app.add_option("--simulate", scratch->identity,
                     "Update a simulated tablet instead of the system's devices. The identity "
                     "NVID:NPID:NMI,BVID:BPID (hexadecimal IDs, NMI -1 for any interface) "
                     "defaults to the first product of the configuration; the simulated "
                     "bootloader has a single interface")
          ->expected(0, 1)
          ->type_name("[=NVID:NPID:NMI,BVID:BPID]");
  app.add_option("--trace", parsed->traceFile,
                 "Write every HID event (open, string request, reports) to FILE")
      ->type_name("FILE");
  app.add_option("--time-scale", parsed->timeScale,
                 "Simulation only: run the link's clock, the program's pauses and the simulated "
                 "tablet N times faster")
      ->check(CLI::Range(1u, 1000u))
      ->type_name("N");
}

void AddSimulatedTabletOptions(CLI::App& app, FrontEndOptions* parsed, ParseScratch* scratch) {
  const std::string sim = "Simulated tablet";
  SimFaults& faults = parsed->simulate.faults;
  app.add_flag("--zero-delay", parsed->simulate.zeroDelay,
               "The simulated tablet answers and restarts at once")
      ->group(sim);
  app.add_flag("--sim-in-bootloader", parsed->simulate.startInBootloader,
               "The simulated tablet starts in its bootloader")
      ->group(sim);
  scratch->seed =
      app.add_option("--sim-seed", faults.seed, "Seed of the simulated faults' random choices")
          ->type_name("N")
          ->group(sim);
  // One share serves both directions, so it is held in the scratch until Complete copies it to the
  // two fault fields.
  app.add_option("--sim-drop", scratch->drop, "Share (0..1) of reports lost in each direction")
      ->check(CLI::Range(0.0, 1.0))
      ->type_name("SHARE")
      ->group(sim);
  app.add_option("--sim-corrupt", scratch->corrupt,
                 "Share (0..1) of reports damaged in each direction")
      ->check(CLI::Range(0.0, 1.0))
      ->type_name("SHARE")
      ->group(sim);
  app.add_option("--sim-reply-delay", faults.replyDelayMs, "Extra milliseconds before each reply")
      ->type_name("MS")
      ->group(sim);
  app.add_option("--sim-unplug-at-command", faults.unplugAtCommand,
                 "The tablet is pulled out when a frame with this command code (1..5) arrives")
      ->check(CLI::Range(1, 5))
      ->type_name("CODE")
      ->group(sim);
  // Record 0 is a valid choice, so Complete recognises this option by a value of zero or more, not
  // by a nonzero one.
  app.add_option("--sim-unplug-at-record", faults.unplugAtRecord,
                 "The tablet is pulled out at this record (0-based) of the programming")
      ->check(CLI::NonNegativeNumber)
      ->type_name("INDEX")
      ->group(sim);
  app.add_option("--sim-silent-at-command", faults.silentAtCommand,
                 "Frames with this command code (1..4) are carried out but never answered")
      ->check(CLI::Range(1, 4))
      ->type_name("CODE")
      ->group(sim);
  app.add_flag("--sim-wrong-crc", faults.wrongCrc, "READ_CRC answers a wrong checksum")->group(sim);
  app.add_flag("--sim-nonsupport", faults.bootInfoNonsupport,
               "READ_BOOT_INFO answers 01 03 (a device the updater calls nonsupport)")
      ->group(sim);
  app.add_flag("--sim-silent-boot-info", faults.bootInfoSilent, "READ_BOOT_INFO is never answered")
      ->group(sim);
  app.add_option("--sim-lost-run-application", faults.lostRunApplication,
                 "The first N RUN_APPLICATION frames are lost on the way (the tablet stays in "
                 "its bootloader)")
      ->type_name("N")
      ->group(sim);
  app.add_flag("--sim-no-return", faults.noReturn,
               "After RUN_APPLICATION the tablet leaves the bus and never comes back")
      ->group(sim);
  app.add_option("--sim-first-arrival-ms", faults.firstBootloaderArrivalMs,
                 "The tablet's first restart into its bootloader takes this many milliseconds "
                 "(a PC installing the driver for a new hardware identity); later ones do not")
      ->type_name("MS")
      ->group(sim);
}

void AddConsoleOptions(CLI::App& app, FrontEndOptions* parsed, ParseScratch* scratch) {
  app.add_flag("-q,--quiet", parsed->quiet, "Print only the outcome and errors");
  app.add_flag("-v,--verbose", parsed->verbose,
               "Say what happens inside, one line each, on standard error");
  app.add_option("--timeout", parsed->timeoutSeconds,
                 "Stop the update after this many seconds, wherever it stands (status 19; 0: "
                 "no limit, the default)")
      ->type_name("SECONDS");
  app.add_flag("--no-progress", parsed->noProgress, "Print no progress");
  // Kept as text and turned into a ProgressMode by Complete. IsMember admits only the three words,
  // so Complete can treat whatever is neither `bar` nor `lines` as auto.
  app.add_option("--progress", scratch->progressMode,
                 "auto: bars redrawn on standard error where it is a terminal (and standard "
                 "output no pipe), lines on standard output otherwise; bar or lines: always "
                 "that")
      ->type_name("MODE")
      ->check(CLI::IsMember({"auto", "bar", "lines"}));
  AddConsoleRunOptions(app, parsed);
}

// Parses `args`; false (with `result` telling what to print) for help or a parse error.
bool Parse(CLI::App& app, const std::vector<std::string>& args, const FrontEndProgram& program,
           FrontEndParse* result) {
  try {
    // CLI11's vector overload of parse takes the arguments last first, because it consumes them
    // from the back. In their natural order, values would be separated from their options.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
    return true;
  } catch (const CLI::CallForHelp&) {
    // CallForHelp is itself a ParseError, so its handler has to stand before the general one. The
    // exit code keeps its default 0.
    result->proceed = false;
    result->output = program.console ? app.help() : PlainUsage(app, program.description);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out;
    std::ostringstream err;
    // A --version request also arrives here as an exception, with exit code 0 and its text in
    // `out`. Real errors have a nonzero CLI11 code, which is replaced by kExitUsage so that
    // callers see one status for every unusable command line.
    result->exitCode = app.exit(error, out, err);
    result->proceed = false;
    result->outputIsError = result->exitCode != 0;
    result->output = result->outputIsError ? err.str() : out.str();
    if (result->outputIsError)
      result->exitCode = kExitUsage;
  }
  return false;
}

// Completes the parsed options from the scratch; what is wrong with them (empty: nothing).
std::string Complete(const FrontEndProgram& program, const ParseScratch& scratch,
                     FrontEndOptions* parsed) {
  // This reference stays valid when ParseSimulateIdentity assigns to `simulate` below, because the
  // assignment fills the same object. The values set through it beforehand survive, as the
  // assigned copy was taken from that object.
  SimFaults& faults = parsed->simulate.faults;
  parsed->progressMode = scratch.progressMode == "bar"     ? ProgressMode::kBar
                         : scratch.progressMode == "lines" ? ProgressMode::kLines
                                                           : ProgressMode::kAuto;
  faults.dropIn = faults.dropOut = scratch.drop;
  faults.corruptIn = faults.corruptOut = scratch.corrupt;
  // Set before the identity is parsed and before the checks, all of which depend on it.
  parsed->simulate.enabled = scratch.simulate->count() > 0;
  if (parsed->simulate.enabled && !scratch.identity.empty() &&
      !ParseSimulateIdentity(scratch.identity, &parsed->simulate)) {
    return "--simulate: expected NVID:NPID:NMI,BVID:BPID, e.g. 1A2B:3C01:2,1A2B:3CFF";
  }
  // Collects signs that a simulation setting was used. The seed is judged by its presence, so
  // giving it counts whatever its value; --time-scale counts only when it differs from 1.
  const bool simKnobs =
      parsed->simulate.zeroDelay || parsed->simulate.startInBootloader || scratch.drop > 0 ||
      scratch.corrupt > 0 || faults.replyDelayMs > 0 || faults.unplugAtCommand >= 0 ||
      faults.unplugAtRecord >= 0 || faults.silentAtCommand >= 0 || faults.wrongCrc ||
      faults.bootInfoNonsupport || faults.bootInfoSilent || faults.firstBootloaderArrivalMs > 0 ||
      scratch.seed->count() > 0 || parsed->timeScale != 1;
  if (simKnobs && !parsed->simulate.enabled)
    return "the simulated tablet's options and --time-scale need --simulate";
  // Window programs never registered the console options, so those fields still hold their
  // defaults and need no check.
  return program.console ? CheckConsoleRunOptions(*parsed) : std::string();
}
}  // namespace

FrontEndParse ParseFrontEndOptions(const std::vector<std::string>& args,
                                   const FrontEndProgram& program, FrontEndOptions* options) {
  // `parsed` and `scratch` are declared before `app` because the options bind to their fields;
  // being destroyed in reverse order, the parser goes first and never outlives what it refers to.
  FrontEndOptions parsed;
  ParseScratch scratch;
  CLI::App app(program.description, program.name);
  app.footer(program.epilogue);
  app.formatter(std::make_shared<UsageFormatter>());
  // The version text is put together on each run, not just for --version, so BuildDate and
  // HidBackendLine are called every time.
  app.set_version_flag("--version", program.name + " " VBL_PRODUCT_VERSION " (built " +
                                        BuildDate() + ")\n" + HidBackendLine());
  // The window programs read no arguments of their own: a shortcut's or a dropped file's
  // arguments that they do not know are passed over.
  app.allow_extras(!program.console);
  AddGeneralOptions(app, &parsed, &scratch);
  AddSimulatedTabletOptions(app, &parsed, &scratch);
  if (program.console)
    AddConsoleOptions(app, &parsed, &scratch);

  FrontEndParse result;
  // `result` already holds the help, version or error text, and `*options` is left as the caller
  // passed it.
  if (!Parse(app, args, program, &result))
    return result;
  // Has to run while `app` is alive, as it reads the option pointers held in the scratch.
  const std::string problem = Complete(program, scratch, &parsed);
  if (!problem.empty()) {
    result.proceed = false;
    result.exitCode = kExitUsage;
    result.outputIsError = true;
    result.output = problem + "\nRun with --help for more information.\n";
    return result;
  }
  *options = parsed;
  return result;
}
