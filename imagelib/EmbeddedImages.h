#pragma once
// The scrambled images linked into the library where the platform has no resource section.
// The table is generated at build time from the plain images.
#include <cstddef>
#include <cstdint>

struct EmbeddedImage {
  int resourceId;
  const unsigned char* data;
  uint32_t size;
};

extern const EmbeddedImage kEmbeddedImages[];
extern const size_t kEmbeddedImageCount;
