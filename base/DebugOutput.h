#pragma once
// Debug traces for a developer's debugger: OutputDebugStringA on Windows; on other systems
// standard error, only when VBL_DEBUG is set in the environment. A user sees them only on
// request (the console program's --verbose).
void DebugOutput(const char* text);
#include <string>

// Also writes the traces to standard error (the console program's --verbose), each as
// `readable` gives it (a line that says what happens in place of the debugger's text) when one
// is given; `context` is handed to it with each trace (the screen it prints around). Set before
// any thread traces, or again with the same `readable`.
using ReadableDebugText = std::string (*)(const char* text, void* context);
void SetDebugOutputOnStderr(bool enabled, ReadableDebugText readable = nullptr,
                            void* context = nullptr);
