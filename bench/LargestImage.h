#pragma once
#include "hex/HexLineList.h"

// The index of the image with the most text, and its lines as the library hands them over.
int LargestImageIndex();
HexLineList LargestImageLines();
