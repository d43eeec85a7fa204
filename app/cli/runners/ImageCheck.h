#pragma once
// --check-image: an image file checked on its own, with no tablet, config.ini or HID backend:
// what the update would program from it (lines, data records, flash range, CRC-16, what the
// checksum leaves out), or its first fault with its line.
#include "app/frontend/FrontEndOptions.h"

// The exit status: 0 for a file the update would program, 5 (no-image) for a refused one, 74
// when what it printed could not be written.
int RunImageCheck(const FrontEndOptions& options);
