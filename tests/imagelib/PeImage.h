#pragma once
// A small reader of Windows PE files (32 and 64 bit), enough to check what a module exports
// and what it imports. Every offset is bounds-checked; a malformed file gives an error.
#include <cstdint>
#include <string>
#include <vector>

struct PeImport {
  std::string dll;
  std::vector<std::string> names;  // imported by name; ordinals as "#<n>"
};

struct PeImage {
  uint16_t machine = 0;  // 0x14C i386, 0x8664 x86-64
  std::string exportedDllName;
  std::vector<std::string> exportNames;
  std::vector<PeImport> imports;
};

// Reads the file at `path`; false with a message in *error when it is not a readable PE file.
bool ReadPeImage(const std::string& path, PeImage* image, std::string* error);
