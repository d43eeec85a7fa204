#include <windows.h>

#include "base/DebugOutput.h"

void DebugOutput(const char* text) {
  if (text != nullptr) {
    OutputDebugStringA(text);
  }
}
