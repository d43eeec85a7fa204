#pragma once
// The one-tablet update, in text or with --json: one tablet is picked (the one at --location,
// else the first listed in normal mode, else the first in its bootloader), only it is asked to
// restart, and it goes through the per-tablet pipeline like every tablet of --all and --watch.
#include "app/cli/history/RunHistory.h"
#include "app/cli/pipeline/TabletPipeline.h"
#include "app/frontend/FrontEndOptions.h"
#include "hex/HexLineList.h"

class FrontEndSetup;
class IRunEvents;

// The update's result, its events told to `events`.
TabletResult UpdateOneTablet(FrontEndSetup& setup, const FrontEndOptions& options,
                             const RunInputs& inputs, IRunEvents& events);

// The exit status of the update, its events told to `events`.
int RunOneTablet(FrontEndSetup& setup, const FrontEndOptions& options, const RunInputs& inputs,
                 IRunEvents& events);
