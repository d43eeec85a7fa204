#pragma once
// Debug traces for a developer's debugger: OutputDebugStringA on Windows; on other systems
// standard error, only when VBL_DEBUG is set in the environment. A user sees them only on
// request (the console program's --verbose).
void DebugOutput(const char* text);
#include <string>

// Also writes the traces to standard error (the console program's --verbose), each as
// `readable` gives it (a line that says what happens in place of the debugger's text) when one
// is given.
using ReadableDebugText = std::string (*)(const char* text);
void SetDebugOutputOnStderr(bool enabled, ReadableDebugText readable = nullptr);
