#pragma once
// Loading a Windows system DLL from the system folder only.
#include <windows.h>

// `name` (a bare file name such as L"hid.dll") from the system folder, with its own
// dependencies from there too; null when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* name);

// Later loads by bare name search the system folder only (where the system allows it; else
// the current folder at least leaves the search).
void RestrictDllSearch();
