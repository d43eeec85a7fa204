#pragma once
// What may be a bootloader: an interface whose reports can carry the frames (input and output
// reports of 64 bytes without report IDs), where the backend can tell its report sizes. The
// one judgement for the port's search and for the listing of the tablets present, so that a
// mouse or a keyboard that shows a bootloader identity is no tablet anywhere.
#include <string>

#include "link/hid/HidBackend.h"

// Empty when the opened interface can carry the frames, or its backend cannot tell (the frames
// themselves then show it); else why not: "PATH (VID:PID) has input reports of ...".
std::string FrameRefusal(IHidDevice& device, const HidInterfaceInfo& info);
// The same for a listed interface, opened for the look and closed again. One that cannot be
// opened is not refused here: whoever uses it finds that out and says so.
std::string FrameRefusal(IHidBackend& backend, const HidInterfaceInfo& info);
