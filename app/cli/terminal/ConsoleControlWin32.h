#pragma once
// The console program's console control handler (Ctrl-C, Ctrl-Break, console closed).
#include <windows.h>

// How long a console close waits for the update loop to end the program by itself.
constexpr DWORD kConsoleCloseWaitMs = 4000;

BOOL WINAPI OnConsoleControl(DWORD event);
