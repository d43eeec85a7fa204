#pragma once
// The console program's runs that report through run events: --list, --all (every configured
// tablet at once, each with its own dialog, window layer, link, port and thread).
#include <string>
#include <vector>

#include "app/cli/history/RunHistory.h"
#include "app/frontend/FrontEndOptions.h"
#include "hex/HexLineList.h"

class FrontEndSetup;
class IRunEvents;

// Tells why each interface of a bootloader identity is no tablet (FindPresentTablets).
void NoteRefused(const std::vector<std::string>& refused, IRunEvents& events);

// Lists the configured tablets present. 0 when there is at least one, 4 when none, 2 or 3 for
// a missing or ill-formed config.ini.
int RunTabletList(FrontEndSetup& setup, const FrontEndOptions& options, IRunEvents& events);

// Updates every configured tablet present (with --image, each with that image). 0 when every
// tablet ended in "Burn success.", 15 when any did not, 4 when no tablet is present.
int RunAllTablets(FrontEndSetup& setup, const FrontEndOptions& options, const RunInputs& inputs,
                  IRunEvents& events);
