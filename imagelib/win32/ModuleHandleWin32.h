#pragma once
#include <windows.h>

#include <atomic>

// The loaded module named "Varn.BootLoaderSrc.dll", refreshed at every attach and detach
// notification; null when the library was loaded under another name, so lookups then search
// the executable, which holds no images.
extern std::atomic<HMODULE> g_module;
