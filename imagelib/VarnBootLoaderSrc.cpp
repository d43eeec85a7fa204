#include "imagelib/VarnBootLoaderSrc.h"

#include <cstdlib>
#include <exception>

#include "imagelib/ImageReleases.h"
#include "imagelib/ImageTable.h"
#include "imagelib/LoadImageResource.h"
#include "imagelib/ScrambleBytes.h"
#include "imagelib/SplitHexLines.h"

// No exception leaves an export: the callers are C-level code in another module.

int VBL_CALL Vbl_SetTabletType(int vid, int pid, int mi, int fourth) {
  return ImageForTablet(vid, pid, mi, fourth);
}

int VBL_CALL Vbl_GetTabletType() {
  return 0;
}

int VBL_CALL Vbl_GetBinaryData(int /*unused1*/, int /*unused2*/) {
  return 0;
}

namespace {
// Loads image `index` and restores its plain bytes into a new buffer. Returns the resource's
// size or a negative error (nothing allocated). A plain buffer of `size` bytes is handed out
// only for a size of 0 or more; when memory runs out while restoring, *plain stays null.
int32_t LoadPlainImage(int index, unsigned char** plain, uint32_t* plainLength) {
  *plain = nullptr;
  *plainLength = 0;
  unsigned char* stored = nullptr;
  const int32_t size = LoadImageResource(index, &stored);
  if (size < 0) {
    return size;
  }
  if (!ScrambleBytes(stored, static_cast<uint32_t>(size), plain, plainLength)) {
    *plain = nullptr;
  }
  std::free(stored);
  return size;
}
}  // namespace

int VBL_CALL Vbl_GetAsciiData(int index, HexLineList* list) {
  if (ResourceIdForImage(index) < 0) {
    return -1;
  }
  if (list == nullptr) {
    return 0;
  }
  unsigned char* plain = nullptr;
  uint32_t plainLength = 0;
  const int32_t size = LoadPlainImage(index, &plain, &plainLength);
  if (size < 1 || plain == nullptr) {
    std::free(plain);
    return size < 1 ? size : 0;
  }
  bool split = false;
  try {
    split = SplitHexLines(plain, plainLength, list);  // leaves the list as it was on failure
  } catch (const std::exception&) {
    split = false;
  }
  std::free(plain);
  return split ? 1 : 0;
}

int VBL_CALL Vbl_EncryptHex(int index, unsigned char** buffer, int* length) {
  if (ResourceIdForImage(index) < 0) {
    return -1;
  }
  if (buffer == nullptr || length == nullptr) {
    return 0;
  }
  unsigned char* plain = nullptr;
  uint32_t plainLength = 0;
  const int32_t size = LoadPlainImage(index, &plain, &plainLength);
  if (size < 0) {
    return size;
  }
  if (plain == nullptr) {
    return 0;
  }
  *buffer = plain;
  *length = static_cast<int>(plainLength);
  return size;
}

int VBL_CALL Vbl_GetImageRelease(int index) {
  const int resourceId = ResourceIdForImage(index);
  if (resourceId < 0) {
    return -1;
  }
  for (size_t i = 0; i < kImageReleaseCount; ++i) {
    if (kImageReleases[i].resourceId == resourceId) {
      return kImageReleases[i].release;
    }
  }
  return 0;
}
