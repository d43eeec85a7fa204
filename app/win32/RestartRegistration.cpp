#include "app/win32/RestartRegistration.h"

#include <windows.h>

void RegisterForRestart() {
  using RegisterApplicationRestartFn = HRESULT(WINAPI*)(PCWSTR commandLine, DWORD flags);
  const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr)
    return;
  // GetProcAddress returns a generic procedure; the cast to the real signature goes through
  // an object pointer.
  const auto registerRestart = reinterpret_cast<RegisterApplicationRestartFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "RegisterApplicationRestart")));
  if (registerRestart != nullptr)
    registerRestart(nullptr, 0);
}
