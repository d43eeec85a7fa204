#include "app/win32/ProgressBarTheme.h"

#include "base/SystemLibraryWin32.h"

void RemoveVisualStyle(HWND control) {
  if (control == nullptr)
    return;
  const HMODULE uxtheme = LoadSystemLibrary(L"uxtheme.dll");
  if (uxtheme == nullptr)
    return;
  using SetWindowThemeFn = HRESULT(WINAPI*)(HWND window, LPCWSTR appName, LPCWSTR idList);
  // GetProcAddress returns a generic procedure; the cast to the real signature goes through
  // an object pointer.
  const auto setWindowTheme = reinterpret_cast<SetWindowThemeFn>(
      reinterpret_cast<void*>(GetProcAddress(uxtheme, "SetWindowTheme")));
  // Names of no theme class: the control draws classically from now on. (Blanks rather than
  // empty names, which some systems' uxtheme takes for "no change".)
  if (setWindowTheme != nullptr)
    setWindowTheme(control, L" ", L" ");
  FreeLibrary(uxtheme);
}
