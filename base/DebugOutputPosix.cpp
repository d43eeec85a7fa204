/*
 * Sends debug traces to standard error, rewritten by a registered function if the switch is on, or
 * unchanged when only VBL_DEBUG is set.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "base/DebugOutput.h"

namespace {
std::atomic<bool> g_onStderr{false};
std::atomic<ReadableDebugText> g_readable{nullptr};
std::atomic<void*> g_context{nullptr};

void WriteOnStderr(const char* text) {
  const ReadableDebugText readable = g_readable.load();
  std::fputs(readable != nullptr ? readable(text, g_context.load()).c_str() : text, stderr);
}
}  // namespace

void SetDebugOutputOnStderr(bool enabled, ReadableDebugText readable, void* context) {
  // The flag is stored last, so a thread that sees it on also sees the context and function.
  g_context.store(context);
  g_readable.store(readable);
  g_onStderr.store(enabled);
}

void DebugOutput(const char* text) {
  // Read once, at the first call.
  static const bool enabled = std::getenv("VBL_DEBUG") != nullptr;
  if (text == nullptr)
    return;
  // The console's readable line, or the debugger's text where there is no debugger.
  if (g_onStderr.load())
    WriteOnStderr(text);
  else if (enabled)
    std::fputs(text, stderr);
}
