#pragma once
// --image: reads an Intel HEX file and checks it whole before any tablet is touched.
#include <string>

#include "hex/HexLineList.h"

// Fills `lines` with the file's records. False with `error` set ("FILE: line N: reason", or
// why the file cannot be read) when the file cannot be programmed.
bool LoadImageFile(const std::string& path, HexLineList* lines, std::string* error);
