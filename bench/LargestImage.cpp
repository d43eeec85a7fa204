/*
 * Asks the library for images 0 to 2 and keeps the index with the longest buffer, then fetches
 * that image's lines. A tie keeps the lower index, and 0 also stands when none loads.
 */
#include "bench/LargestImage.h"

#include <cstdlib>

#include "imagelib/VarnBootLoaderSrc.h"

int LargestImageIndex() {
  int largest = 0;
  int largestLength = -1;
  for (int index = 0; index < 3; ++index) {
    unsigned char* buffer = nullptr;
    int length = 0;
    if (Vbl_EncryptHex(index, &buffer, &length) > 0) {
      std::free(buffer);
      if (length > largestLength) {
        largest = index;
        largestLength = length;
      }
    }
  }
  return largest;
}

HexLineList LargestImageLines() {
  HexLineList lines;
  Vbl_GetAsciiData(LargestImageIndex(), &lines);
  return lines;
}
