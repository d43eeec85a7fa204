#pragma once
// An Intel HEX image file, read whole (bounded) and checked before any tablet is touched: by the
// console program's --image and --check-image, and by VarnImageInfo.
#include <cstddef>
#include <string>

#include "hex/HexLineList.h"

// Far above any program flash image in HEX text (5 MB of data is about 14 MB of text).
constexpr size_t kMaxImageFileBytes = 64u * 1024 * 1024;

// Fills `lines` with the file's records. False with `error` set ("FILE: line N: reason", or
// why the file cannot be read) when the file cannot be programmed.
// `fileText`, when given, gets the file's bytes as read (what its hash is taken of).
bool LoadImageFile(const std::string& path, HexLineList* lines, std::string* error,
                   std::string* fileText = nullptr);
