#pragma once
#include <cstdint>

// One configured product: its USB identity in normal mode and in bootloader mode. An interface
// number below 0 means any interface.
struct ProductEntry {
  int32_t normalVid;
  int32_t normalPid;
  int32_t normalMi;
  int32_t bootVid;
  int32_t bootPid;
  int32_t bootMi;
};
