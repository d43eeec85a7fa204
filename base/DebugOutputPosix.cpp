#include <cstdio>
#include <cstdlib>

#include "base/DebugOutput.h"

void DebugOutput(const char* text) {
  static const bool enabled = std::getenv("VBL_DEBUG") != nullptr;
  if (enabled && text != nullptr) {
    std::fputs(text, stderr);
  }
}
