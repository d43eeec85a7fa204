/*
 * Implements the module loader with the dl functions, resolving all symbols at load time and
 * keeping them out of the global scope.
 */
#include <dlfcn.h>

#include "tests/imagelib/ModuleLoader.h"

void* LoadModule(const std::string& path, std::string* error) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // Reading the message also clears it, so it is fetched once and kept.
    const char* text = dlerror();
    *error = text != nullptr ? text : "dlopen failed";
  }
  return module;
}

void* FindExport(void* module, const char* name, int /*argumentBytes*/) {
  return dlsym(module, name);
}

void UnloadModule(void* module) {
  dlclose(module);
}
