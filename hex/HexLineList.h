#pragma once
// The list of Intel HEX lines handed from the image library to the updater. Each element is one
// line ending in a single '\n'. The library appends, the updater owns and frees; both modules
// are built with the same toolchain and C++ runtime, so they share this representation and the
// process heap.
#include <string>
#include <vector>

using HexLineList = std::vector<std::string>;
