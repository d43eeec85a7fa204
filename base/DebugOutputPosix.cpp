#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "base/DebugOutput.h"

namespace {
std::atomic<bool> g_onStderr{false};
}  // namespace

void SetDebugOutputOnStderr(bool enabled) {
  g_onStderr.store(enabled);
}

void DebugOutput(const char* text) {
  static const bool enabled = std::getenv("VBL_DEBUG") != nullptr;
  if ((enabled || g_onStderr.load()) && text != nullptr) {
    std::fputs(text, stderr);
  }
}
