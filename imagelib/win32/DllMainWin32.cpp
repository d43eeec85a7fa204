#include <windows.h>

#include "imagelib/win32/ModuleHandleWin32.h"

std::atomic<HMODULE> g_module{nullptr};

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
  // Every notification stores the same value: the module found by the library's file name.
  g_module = GetModuleHandleA("Varn.BootLoaderSrc.dll");
  return TRUE;
}
