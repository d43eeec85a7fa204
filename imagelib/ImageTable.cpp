/*
 * Maps an image index to its resource ID and a USB identity to its image index.
 */
#include "imagelib/ImageTable.h"

int ResourceIdForImage(int index) {
  constexpr int kCount = static_cast<int>(sizeof kImageResourceIds / sizeof kImageResourceIds[0]);
  return index >= 0 && index < kCount ? kImageResourceIds[index] : -1;
}

int ImageForTablet(int vid, int pid, int mi, int fourth) {
  if (vid != kSupportedVendorId) {
    return -1;
  }
  // Both models share this condition, so their other interfaces get -1.
  const bool interfaceFits = mi == kTabletInterface && fourth == 0;
  if (pid == kModelAProductId) {
    return interfaceFits ? 0 : -1;
  }
  if (pid == kModelBProductId) {
    return interfaceFits ? 2 : -1;
  }
  return -1;
}
