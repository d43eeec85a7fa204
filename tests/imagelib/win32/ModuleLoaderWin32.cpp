/*
 * Implements the module loader with the Windows library calls and builds decorated export names
 * itself, so callers pass the plain name.
 */
#include <windows.h>

#include "tests/imagelib/ModuleLoader.h"

void* LoadModule(const std::string& path, std::string* error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    *error = "LoadLibraryA failed with error " + std::to_string(GetLastError());
  }
  return reinterpret_cast<void*>(module);
}

// With 12 argument bytes, Vbl_EncryptHex is looked up as "_Vbl_EncryptHex@12" in a 32-bit program.
// The result is null when the export is not found.
void* FindExport(void* module, const char* name, int argumentBytes) {
  // 32-bit exports carry their __stdcall decoration, 64-bit ones their plain name.
  const std::string exported = sizeof(void*) == 4
                                   ? "_" + std::string(name) + "@" + std::to_string(argumentBytes)
                                   : std::string(name);
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), exported.c_str()));
}

void UnloadModule(void* module) {
  FreeLibrary(static_cast<HMODULE>(module));
}
