#pragma once
// The console program's exit statuses, one for each way an update can end.
#include <string>

namespace exitstatus {
constexpr int kSuccess = 0;          // "Burn success."
constexpr int kConfigMissing = 2;    // no config.ini (or no file at --config)
constexpr int kConfigIllFormed = 3;  // ListNum absent, 0, negative or absurd
constexpr int kNoDevice = 4;         // no configured tablet after 20 connection attempts
constexpr int kNoImage = 5;          // the image library has no image for the tablet
constexpr int kReadBootInfoGiveUp = 6;
constexpr int kEraseFlashGiveUp = 7;
constexpr int kProgramFlashGiveUp = 8;
constexpr int kReadCrcGiveUp = 9;
constexpr int kVerificationFailed = 10;  // checksum mismatch (the new firmware was started)
constexpr int kDeviceLost = 11;          // the tablet went away during the update
constexpr int kNoRecords = 12;           // the image holds no record to program
constexpr int kTimeout = 13;             // no outcome in time (a fault of the program)
constexpr int kInterrupted = 14;         // interrupted while erasing or programming
constexpr int kSomeTabletsFailed = 15;   // --all: not every tablet ended in "Burn success."
constexpr int kNotAccepted = 16;         // --strict: READ_BOOT_INFO reply not accepted
constexpr int kNoHidBackend = 69;        // built without a HID backend: no tablet can be seen
constexpr int kSetupFailed = 70;         // the trace file cannot be written
// 64: the command line cannot be used (kExitUsage).

constexpr int kNone = -1;

// The status of a status-line text that ends an update; kNone for the texts on the way.
int ForStatusText(const std::string& text);
// The help text's table of the statuses.
std::string Table();
}  // namespace exitstatus
