#pragma once
// How an update, or a run of the console program, ends: one table for every outcome with its
// status text, the console program's exit status, its name in JSON events and its line in the
// --help table. The dialog names the outcome when it writes the text; everything else reads
// it from here.
#include <cstddef>
#include <string>

#include "app/dialog/StatusTexts.h"

enum class Outcome {
  kNone,  // no outcome (yet): a text on the way
  // Written by the dialog.
  kBurnSuccess,
  kConfigMissing,
  kConfigIllFormed,
  kNoDevice,
  kNoImage,
  kReadBootInfoGiveUp,
  kEraseFlashGiveUp,
  kProgramFlashGiveUp,
  kReadCrcGiveUp,
  kVerificationFailed,
  kDeviceLost,
  kNoRecords,
  kNotAccepted,  // strict mode only: READ_BOOT_INFO reply not accepted
  // The console program's own.
  kTimeout,
  kInterrupted,
  kSomeTabletsFailed,
  kNotBack,  // verified, RUN_APPLICATION sent, but the tablet did not come back in normal mode
  // A tablet found in its bootloader whose identity several rows share, no row named for it:
  // nothing was sent to it.
  kAmbiguousBootloader,
  kTimeLimit,  // the user's --timeout ran out before the outcome
  // A tablet in normal mode that runs the image's release: left alone (not a failure).
  kUpToDate,
  // A tablet in normal mode whose release is newer than the image's: nothing was sent to it.
  kTabletNewer,
  // Programmed, verified and back, but the tablet reports another release than the image's.
  kWrongRelease,
  // The image's SHA-256 is not the one --image-sha256 names: nothing was sent to any tablet.
  kImageHashMismatch,
  kUsage,
  kNoHidBackend,
  kCannotCreate,
  kIoError,  // output that could not be written, or a history file that could not be read whole
};

struct OutcomeEntry {
  Outcome outcome;
  int exitStatus;
  const char* name;  // in JSON events
  bool byDialog;     // named by the dialog (else by the console program)
  // The status text the dialog writes with it; for the configuration outcomes (a message box
  // says them) and the console program's own, the short text the console program ends with.
  // Null where there is none.
  const char* text;
  const char* help;  // the --help table's line (continuation lines indented)
};

// Ordered by exit status, as --help lists them.
constexpr OutcomeEntry kOutcomes[] = {
    {Outcome::kBurnSuccess, 0, "burn-success", true, text::kBurnSuccess, "Burn success."},
    // After burn-success, which status 0 names (OutcomeOfExitStatus).
    {Outcome::kUpToDate, 0, "up-to-date", false, "up to date",
     "up to date: the tablet runs the image's release, nothing was sent\n"
     "      (--reinstall programs it anyway)"},
    {Outcome::kConfigMissing, 2, "config-missing", true, "config.ini missing",
     "config.ini missing"},
    {Outcome::kConfigIllFormed, 3, "config-ill-formed", true, "config.ini ill-formed",
     "config.ini ill-formed or unreadable (ListNum absent, 0, negative or too\n"
     "      large; a row that is not six numbers naming two identities; ListNum\n"
     "      beyond the rows present)"},
    {Outcome::kNoDevice, 4, "no-device", true, text::kNotSupported, "no configured tablet found"},
    {Outcome::kNoImage, 5, "no-image", true, text::kNoImage,
     "no firmware image for the tablet (nothing erased)"},
    {Outcome::kReadBootInfoGiveUp, 6, "read-boot-info-given-up", true,
     text::kNoResponseReadBootInfo, "READ_BOOT_INFO given up"},
    {Outcome::kEraseFlashGiveUp, 7, "erase-flash-given-up", true, text::kNoResponseEraseFlash,
     "ERASE_FLASH given up"},
    {Outcome::kProgramFlashGiveUp, 8, "program-flash-given-up", true, text::kNoResponseProgramFlash,
     "PROGRAM_FLASH given up"},
    {Outcome::kReadCrcGiveUp, 9, "read-crc-given-up", true, text::kNoResponseReadCrc,
     "READ_CRC given up"},
    {Outcome::kVerificationFailed, 10, "verification-failed", true, text::kVerificationFailed,
     "verification failed (checksum mismatch)"},
    {Outcome::kDeviceLost, 11, "device-lost", true, text::kDeviceLost,
     "tablet lost during the update"},
    {Outcome::kNoRecords, 12, "no-records", true, text::kNoRecords,
     "firmware image holds no record"},
    {Outcome::kTimeout, 13, "timeout", false, "no outcome in time",
     "no outcome in time (a fault of the program; a note says where the\n"
     "      tablet stands)"},
    {Outcome::kInterrupted, 14, "interrupted", false, "interrupted",
     "interrupted (Ctrl-C, SIGTERM, console closed); a note says where the\n"
     "      tablet stands (run again to finish an update that had begun)"},
    {Outcome::kSomeTabletsFailed, 15, "some-tablets-failed", false, nullptr,
     "some tablets failed (--all; each tablet's status in the summary)"},
    {Outcome::kNotAccepted, 16, "not-accepted", true, text::kDeviceNonsupport,
     "READ_BOOT_INFO reply not accepted (--strict; nothing erased)"},
    {Outcome::kNotBack, 17, "not-back", false,
     "programmed and verified, but the tablet did not come back in normal mode",
     "programmed and verified, but the tablet did not come back in normal\n"
     "      mode, or its RUN_APPLICATION could not be written (a note says where\n"
     "      it stands)"},
    {Outcome::kAmbiguousBootloader, 18, "ambiguous-bootloader", false,
     "bootloader shared by several products: nothing was erased (--row names the product)",
     "tablet found in its bootloader, whose identity several config.ini rows\n"
     "      share: nothing erased (--row N names its row)"},
    {Outcome::kTimeLimit, 19, "time-limit", false, "time limit reached",
     "the --timeout limit ran out before the outcome (a note says where the\n"
     "      tablet stands)"},
    {Outcome::kTabletNewer, 20, "tablet-newer", false,
     "older image refused: the tablet's release is newer than the image's",
     "older image refused: the tablet runs a newer release than the image's;\n"
     "      nothing was sent (--allow-older programs it)"},
    {Outcome::kWrongRelease, 21, "wrong-release", false,
     "programmed and verified, but the tablet reports another release",
     "programmed and verified, but the tablet came back with another release\n"
     "      than the image's"},
    {Outcome::kImageHashMismatch, 22, "image-hash-mismatch", false,
     "the image's SHA-256 is not the one --image-sha256 names: nothing was sent",
     "the image's SHA-256 is not the one --image-sha256 names (nothing sent to\n"
     "      any tablet)"},
    {Outcome::kUsage, 64, "usage", false, nullptr, "unusable command line"},
    {Outcome::kNoHidBackend, 69, "no-hid-backend", false, nullptr,
     "built without a HID backend (only --simulate works)"},
    {Outcome::kCannotCreate, 73, "cannot-create", false, "the trace file cannot be written",
     "trace file or history file cannot be written (at the start: nothing was\n"
     "      done; or during the run, which then went on: an update that\n"
     "      succeeded ends with this status)"},
    {Outcome::kIoError, 74, "io-error", false, "the output could not be written",
     "output could not be written (a full disk: the run went on, and one that\n"
     "      succeeded ends with this status), or the history file could not be\n"
     "      read to its end"},
};

// The entry of an outcome; null for Outcome::kNone.
constexpr const OutcomeEntry* FindOutcome(Outcome outcome) {
  for (const OutcomeEntry& entry : kOutcomes) {
    if (entry.outcome == outcome)
      return &entry;
  }
  return nullptr;
}
// The exit status of an outcome; -1 for Outcome::kNone.
constexpr int ExitStatusOf(Outcome outcome) {
  const OutcomeEntry* entry = FindOutcome(outcome);
  return entry != nullptr ? entry->exitStatus : -1;
}
// The outcome of an exit status; Outcome::kNone for a status that is none.
Outcome OutcomeOfExitStatus(int exitStatus);
// The outcome an ending with this exit status and text names: of the outcomes with the
// status, the one whose text begins `text` (up to date shares status 0 with burn success), else
// the first.
Outcome OutcomeOfEnding(int exitStatus, const std::string& text);
// The status text an outcome is written with; empty when it has none.
std::string OutcomeText(Outcome outcome);
// The name in JSON events; empty for Outcome::kNone.
std::string OutcomeName(Outcome outcome);
// The --help table of the exit statuses.
std::string OutcomeHelpTable();
