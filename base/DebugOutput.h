#pragma once
// Debug traces for a developer's debugger, never shown to the user: OutputDebugStringA on
// Windows; on other systems standard error, only when VBL_DEBUG is set in the environment.
void DebugOutput(const char* text);
