#pragma once
// An entry point of a DLL loaded at run time, typed.
#include <windows.h>

// GetProcAddress returns a generic procedure; the cast to the real signature goes through
// void* to keep -Wcast-function-type quiet. Null when `module` is null or lacks `name`.
template <typename Fn>
Fn DllFunction(HMODULE module, const char* name) {
  if (module == nullptr)
    return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
