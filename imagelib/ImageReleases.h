#pragma once
// The release each image's firmware reports (its device descriptor's bcdDevice), read from the
// images when the library is built. The table is generated at build time.
#include <cstddef>
#include <cstdint>

struct ImageRelease {
  int resourceId;
  uint16_t release;  // 0: the image carries no device descriptor
};

extern const ImageRelease kImageReleases[];
extern const size_t kImageReleaseCount;
