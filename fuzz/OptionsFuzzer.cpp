// The console program's command line: option parsing as the program calls it, and the
// simulated tablet's identity.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/frontend/FrontEndOptions.h"
#include "fuzz/FuzzCheck.h"

namespace {
// Arguments separated by NUL bytes.
std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> args;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find('\0', begin);
    // Empty arguments are kept: "a", NUL, NUL, "b" gives "a", "" and "b", and empty text gives one
    // empty argument, so the list is never empty.
    args.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos)
      return args;
    begin = end + 1;
  }
}

// A parsed identity, written back in the form the option takes, parses to the same values.
void CheckIdentity(const std::string& text) {
  SimulateOptions parsed;
  // Set beforehand so that a refused parse which still wrote the field would show.
  parsed.normalMi = 77;
  if (!ParseSimulateIdentity(text, &parsed)) {
    FUZZ_CHECK(!parsed.identityGiven && parsed.normalMi == 77);  // nothing changed
    return;
  }
  FUZZ_CHECK(parsed.identityGiven);
  FUZZ_CHECK(parsed.normalMi >= -1);
  char again[64];
  // Vendor and product numbers go out in hex without a prefix, the interface in decimal because it
  // may be -1: "1A2B:3C02:2,1A2B:3CFF". Even with 32-bit values this takes at most 47 characters,
  // so the buffer does not cut it.
  std::snprintf(again, sizeof again, "%X:%X:%d,%X:%X", parsed.normalVid, parsed.normalPid,
                parsed.normalMi, parsed.bootVid, parsed.bootPid);
  SimulateOptions reparsed;
  FUZZ_CHECK(ParseSimulateIdentity(again, &reparsed));
  FUZZ_CHECK(reparsed.normalVid == parsed.normalVid && reparsed.normalPid == parsed.normalPid &&
             reparsed.normalMi == parsed.normalMi && reparsed.bootVid == parsed.bootVid &&
             reparsed.bootPid == parsed.bootPid);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The same bytes serve twice: whole as an identity here, then cut at the NULs as a command line.
  CheckIdentity(text);

  const std::vector<std::string> args = SplitArguments(text);
  FrontEndProgram program;
  program.name = "VarnBootLoaderCli";
  program.description = "fuzz";
  program.console = true;
  FrontEndOptions options;
  options.configPath = "untouched";
  const FrontEndParse result = ParseFrontEndOptions(args, program, &options);
  if (result.proceed) {
    FUZZ_CHECK(result.exitCode == 0 && !result.outputIsError);
    FUZZ_CHECK(options.timeScale >= 1 && options.timeScale <= 1000);
    const SimFaults& faults = options.simulate.faults;
    FUZZ_CHECK(faults.dropIn >= 0.0 && faults.dropIn <= 1.0);
    FUZZ_CHECK(faults.corruptIn >= 0.0 && faults.corruptIn <= 1.0);
    // Both command fields hold -1 or a number in a range, and the ranges differ: 5 is accepted for
    // unplugging but not for silence.
    FUZZ_CHECK(faults.unplugAtCommand == -1 ||
               (faults.unplugAtCommand >= 1 && faults.unplugAtCommand <= 5));
    FUZZ_CHECK(faults.silentAtCommand == -1 ||
               (faults.silentAtCommand >= 1 && faults.silentAtCommand <= 4));
  } else {
    FUZZ_CHECK(options.configPath == "untouched");  // a refused command line changes nothing
    FUZZ_CHECK(!result.output.empty());
    // Not proceeding need not be an error: ordinary output has to come with exit code 0, error
    // output with kExitUsage.
    FUZZ_CHECK(result.outputIsError ? result.exitCode == kExitUsage : result.exitCode == 0);
  }
  return 0;
}
