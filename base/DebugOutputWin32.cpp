/*
 * Sends each trace to the debugger and, when switched on, also to standard error, where a
 * registered function may rewrite it.
 */
#include <windows.h>

#include <atomic>
#include <cstdio>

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
  // The flag goes last, so that a thread seeing it on finds the other two set.
  g_context.store(context);
  g_readable.store(readable);
  g_onStderr.store(enabled);
}

void DebugOutput(const char* text) {
  if (text != nullptr) {
    OutputDebugStringA(text);
    if (g_onStderr.load())
      WriteOnStderr(text);
  }
}
