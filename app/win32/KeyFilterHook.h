#pragma once
// Lets a modal dialog see its keyboard messages before the system's dialog manager does, as a
// framework's PreTranslateMessage would: a WH_MSGFILTER hook on the calling thread, active for
// the hook object's life.
#include <functional>

#include <windows.h>

class KeyFilterHook {
 public:
  // `filter` gets every message the modal loop of a dialog box is about to handle; true
  // swallows it.
  explicit KeyFilterHook(std::function<bool(const MSG&)> filter);
  ~KeyFilterHook();
  KeyFilterHook(const KeyFilterHook&) = delete;
  KeyFilterHook& operator=(const KeyFilterHook&) = delete;

 private:
  static LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam);

  std::function<bool(const MSG&)> m_filter;
  HHOOK m_hook = nullptr;
  KeyFilterHook* m_previous = nullptr;  // an outer hook object of the same thread
};
