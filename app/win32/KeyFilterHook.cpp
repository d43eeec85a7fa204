#include "app/win32/KeyFilterHook.h"

namespace {
// The innermost hook object of this thread; a thread runs one modal loop at a time.
thread_local KeyFilterHook* t_current = nullptr;
}  // namespace

KeyFilterHook::KeyFilterHook(std::function<bool(const MSG&)> filter)
    : m_filter(std::move(filter)), m_previous(t_current) {
  t_current = this;
  m_hook = SetWindowsHookExA(WH_MSGFILTER, &KeyFilterHook::HookProc, nullptr, GetCurrentThreadId());
}

KeyFilterHook::~KeyFilterHook() {
  if (m_hook != nullptr) {
    UnhookWindowsHookEx(m_hook);
  }
  t_current = m_previous;
}

LRESULT CALLBACK KeyFilterHook::HookProc(int code, WPARAM wParam, LPARAM lParam) {
  KeyFilterHook* self = t_current;
  if (code == MSGF_DIALOGBOX && self != nullptr && lParam != 0 &&
      self->m_filter(*reinterpret_cast<const MSG*>(lParam))) {
    return 1;
  }
  return CallNextHookEx(self != nullptr ? self->m_hook : nullptr, code, wParam, lParam);
}
