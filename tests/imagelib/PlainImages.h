#pragma once
// The committed plain images, read from the source tree for comparison with what the library
// restores.
#include <cstdio>
#include <string>

#ifndef VBL_IMAGE_DIR
#error "VBL_IMAGE_DIR must name the folder of the plain images"
#endif

inline std::string ReadPlainImage(int resourceId) {
  const std::string path =
      std::string(VBL_IMAGE_DIR) + "/image" + std::to_string(resourceId) + ".hex";
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
      text.append(chunk, got);
    }
    std::fclose(file);
  }
  return text;
}

// Resource IDs of the images reached through indices 0, 1 and 2.
constexpr int kResourceOfImage[] = {103, 108, 110};
