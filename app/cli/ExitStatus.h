#pragma once
// The console program's exit statuses, by name. The numbers, texts and names are those of the
// outcome table (app/dialog/Outcomes.h).
#include <string>

#include "app/dialog/Outcomes.h"

namespace exitstatus {
constexpr int kSuccess = ExitStatusOf(Outcome::kBurnSuccess);
constexpr int kConfigMissing = ExitStatusOf(Outcome::kConfigMissing);
constexpr int kConfigIllFormed = ExitStatusOf(Outcome::kConfigIllFormed);
constexpr int kNoDevice = ExitStatusOf(Outcome::kNoDevice);
constexpr int kNoImage = ExitStatusOf(Outcome::kNoImage);
constexpr int kReadBootInfoGiveUp = ExitStatusOf(Outcome::kReadBootInfoGiveUp);
constexpr int kEraseFlashGiveUp = ExitStatusOf(Outcome::kEraseFlashGiveUp);
constexpr int kProgramFlashGiveUp = ExitStatusOf(Outcome::kProgramFlashGiveUp);
constexpr int kReadCrcGiveUp = ExitStatusOf(Outcome::kReadCrcGiveUp);
constexpr int kVerificationFailed = ExitStatusOf(Outcome::kVerificationFailed);
constexpr int kDeviceLost = ExitStatusOf(Outcome::kDeviceLost);
constexpr int kNoRecords = ExitStatusOf(Outcome::kNoRecords);
constexpr int kTimeout = ExitStatusOf(Outcome::kTimeout);
constexpr int kInterrupted = ExitStatusOf(Outcome::kInterrupted);
constexpr int kSomeTabletsFailed = ExitStatusOf(Outcome::kSomeTabletsFailed);
constexpr int kNotAccepted = ExitStatusOf(Outcome::kNotAccepted);
constexpr int kNotBack = ExitStatusOf(Outcome::kNotBack);
constexpr int kAmbiguousBootloader = ExitStatusOf(Outcome::kAmbiguousBootloader);
constexpr int kTimeLimit = ExitStatusOf(Outcome::kTimeLimit);
constexpr int kImageHashMismatch = ExitStatusOf(Outcome::kImageHashMismatch);
constexpr int kNoHidBackend = ExitStatusOf(Outcome::kNoHidBackend);
constexpr int kCannotCreate = ExitStatusOf(Outcome::kCannotCreate);  // trace or history file
constexpr int kIoError = ExitStatusOf(Outcome::kIoError);  // output lost, or a read that failed

constexpr int kNone = ExitStatusOf(Outcome::kNone);

// The status of a status-line text that ends an update without --strict, as the dialog or the
// console shows it; kNone for the texts on the way. For checks of a run from outside: the program
// itself asks the dialog.
int ForStatusText(const std::string& text);
// The help text's table of the statuses.
inline std::string Table() {
  return OutcomeHelpTable();
}
}  // namespace exitstatus
