#pragma once
// One console update: initialise the dialog, press OneKeyUpdate, pump until the update has
// an outcome, and give the exit status.
#include "app/FrontEndOptions.h"

class ConsoleWindow;
class FrontEndSetup;

int RunConsoleUpdate(ConsoleWindow& window, FrontEndSetup& setup, const FrontEndOptions& options);
