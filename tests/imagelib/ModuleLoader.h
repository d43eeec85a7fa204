#pragma once
// Loads a copy of the image library at run time, as a process that does not link it would.
#include <string>

// The loaded module, or null with a message in *error.
void* LoadModule(const std::string& path, std::string* error);
// The export `name` whose arguments take `argumentBytes` bytes (for decorated 32-bit names).
void* FindExport(void* module, const char* name, int argumentBytes);
void UnloadModule(void* module);
