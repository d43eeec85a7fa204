#pragma once
// The console program after its options are parsed and its backend is set up: checks an image
// file first, then lists, updates every tablet, or updates one, with text or JSON output.
#include "app/frontend/FrontEndOptions.h"

class FrontEndSetup;

int RunConsoleProgram(FrontEndSetup& setup, const FrontEndOptions& options);
