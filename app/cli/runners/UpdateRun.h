#pragma once
// One console update: initialise the dialog, press OneKeyUpdate, pump until the update has
// an outcome, and give the exit status.
#include "app/cli/history/HistoryLog.h"
#include "app/frontend/FrontEndOptions.h"
#include "hex/HexLineList.h"

class ConsoleWindow;
class FrontEndSetup;

// `image`: the lines of --image, or null for the library's image.
int RunConsoleUpdate(ConsoleWindow& window, FrontEndSetup& setup, const FrontEndOptions& options,
                     const RunInputs& inputs = RunInputs());
