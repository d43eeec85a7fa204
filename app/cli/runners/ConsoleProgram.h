#pragma once
// The console program after its options are parsed and its backend is set up: checks an image
// file first, then lists, updates every tablet, or updates one, with text or JSON output.
#include <string>

#include "app/frontend/FrontEndOptions.h"

class FrontEndSetup;

int RunConsoleProgram(FrontEndSetup& setup, const FrontEndOptions& options);
// A run refused before it began (a trace file that cannot be opened): `why` told as an error,
// then the outcome with its status and text, last. Returns `status`.
int RefuseConsoleRun(const FrontEndOptions& options, const std::string& why, int status,
                     const std::string& outcomeText);
