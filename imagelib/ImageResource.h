#pragma once
// The platform's store of image resources: resources of type "HEX" in the module recorded as the
// library's own at load (g_module).
#include <cstdint>

struct ImageResourceView {
  const unsigned char* data = nullptr;
  uint32_t size = 0;
};

// Finds resource `resourceId` and makes its bytes readable through `view` until the library is
// unloaded. Returns true on success; otherwise stores the system's error code (which may be 0)
// in *errorCode. A resource of size 0 counts as a failure.
bool LockImageResource(int resourceId, ImageResourceView* view, uint32_t* errorCode);
