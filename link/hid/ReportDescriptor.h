#pragma once
// Report sizes from a HID report descriptor: the bits of the Input and of the Output main
// items are added up per report ID, under the Report Size and Report Count in force (Push and
// Pop included). Windows reads the same from HidP_GetCaps; Linux has only the descriptor.
#include <cstddef>
#include <cstdint>

#include "link/hid/HidBackend.h"

// False for a descriptor that ends inside an item or overflows the Push stack; `sizes` is then
// left as it was.
bool ParseReportSizes(const uint8_t* descriptor, size_t length, HidReportSizes* sizes);
