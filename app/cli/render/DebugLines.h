#pragma once
// The console program's --verbose lines: the dialog's and the hex records' debug traces are
// written for a debugger (some name C++ functions); the console says what happens instead.
#include <string>

// The line for one debug trace, "VarnBootLoaderCli: debug: ..." and its line end.
std::string VerboseLine(const char* debugText);

// The same, printed through the terminal's bars `screen` (a BarScreen) where they are drawn (then
// an empty text is left to print); the line itself where `screen` is null.
std::string VerboseLineAroundBars(const char* debugText, void* screen);
