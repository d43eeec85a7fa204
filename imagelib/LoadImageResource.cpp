/*
 * Gives the caller a malloc'ed copy of an image's stored bytes, returning before *buffer is
 * written if the index, the resource, its size or the allocation fails.
 */
#include "imagelib/LoadImageResource.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "imagelib/ImageResource.h"
#include "imagelib/ImageTable.h"

namespace {
int32_t NegatedError(uint32_t code) {
  // Codes beyond INT32_MAX cannot be negated in 32 bits; they still report a failure.
  return code > static_cast<uint32_t>(INT32_MAX) ? -INT32_MAX : -static_cast<int32_t>(code);
}
}  // namespace

int32_t LoadImageResource(int index, unsigned char** buffer) {
  const int resourceId = ResourceIdForImage(index);
  if (resourceId < 0) {
    return -1;
  }
  ImageResourceView view;
  uint32_t error = 0;
  if (!LockImageResource(resourceId, &view, &error)) {
    return NegatedError(error);
  }
  // Leaves room for the spare byte and keeps the length within the signed return value: the
  // largest accepted size is 2147483646.
  if (view.size > static_cast<uint32_t>(INT32_MAX) - 1) {
    return 0;
  }
  auto* copy = static_cast<unsigned char*>(std::malloc(view.size + 1));
  if (copy == nullptr) {
    return 0;
  }
  std::memcpy(copy, view.data, view.size);
  copy[view.size] = 0;
  *buffer = copy;
  return static_cast<int32_t>(view.size);
}
