#include <windows.h>

#include <atomic>
#include <cstdio>

#include "base/DebugOutput.h"

namespace {
std::atomic<bool> g_onStderr{false};
}  // namespace

void SetDebugOutputOnStderr(bool enabled) {
  g_onStderr.store(enabled);
}

void DebugOutput(const char* text) {
  if (text != nullptr) {
    OutputDebugStringA(text);
    if (g_onStderr.load())
      std::fputs(text, stderr);
  }
}
