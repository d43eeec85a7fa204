#pragma once
// Debug traces for a developer's debugger: OutputDebugStringA on Windows; on other systems
// standard error, only when VBL_DEBUG is set in the environment. A user sees them only on
// request (the console program's --verbose).
void DebugOutput(const char* text);
// Also writes the traces to standard error (the console program's --verbose).
void SetDebugOutputOnStderr(bool enabled);
