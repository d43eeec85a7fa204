#include "app/win32/Win32HelpDialog.h"

#include <string>
#include <vector>

#include "app/dialog/AboutDlg.h"
#include "app/dialog/WindowLayer.h"
#include "app/win32/AppResources.h"
#include "base/WideTextWin32.h"

namespace {
// The window layer as far as the help dialog's logic uses it: the text of its controls, in
// the program's code page 936, shown through the wide functions on a system of any code page.
class HelpWindow final : public IDialogWindow {
 public:
  explicit HelpWindow(HWND hwnd) : m_hwnd(hwnd) {}

  void SetItemText(int id, const std::string& text) override {
    SetDlgItemTextW(m_hwnd, id, widetext::Widen(text, widetext::kCodePage936).c_str());
  }
  std::string GetItemText(int id) const override {
    HWND item = GetDlgItem(m_hwnd, id);
    const int length = item != nullptr ? GetWindowTextLengthW(item) : 0;
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
    GetDlgItemTextW(m_hwnd, id, text.data(), length + 1);
    return widetext::Narrow(text.data(), widetext::kCodePage936);
  }
  bool HasItem(int id) const override { return GetDlgItem(m_hwnd, id) != nullptr; }
  void* NativeHandle() const override { return m_hwnd; }
  void EndDialog(int result) override { ::EndDialog(m_hwnd, result); }

  // Nothing else is asked of the help window.
  void PostWindowMessage(uint32_t, uintptr_t, const uint8_t*, size_t) override {}
  void PostDeviceBroadcast(uint32_t, uint32_t, const std::string&) override {}
  void EnableItem(int, bool) override {}
  bool IsItemEnabled(int) const override { return true; }
  void MoveItem(int, int, int, int, int) override {}
  void SetTitle(const std::string&) override {}
  void MoveWindow(int, int, int, int) override {}
  void SetIcons() override {}
  void StartTimer(unsigned, unsigned) override {}
  intptr_t SendItemMessage(int, uint32_t, uintptr_t, intptr_t) override { return 0; }
  void ShowMessageBox(const std::string&) override {}
  void PostClose() override {}
  void RunHelpDialog(AboutDlg&) override {}

 private:
  HWND m_hwnd;
};

INT_PTR CALLBACK HelpDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      HelpWindow window(hwnd);
      return reinterpret_cast<AboutDlg*>(lParam)->OnInitDialog(window) != 0 ? TRUE : FALSE;
    }
    case WM_COMMAND:
      // Enter (IDOK), Esc and the close box (IDCANCEL) end the dialog.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(hwnd, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}
}  // namespace

void RunWin32HelpDialog(HINSTANCE instance, HWND owner, AboutDlg& dialog) {
  // A wide dialog: its label comes from the template as written, in any code page.
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ABOUT_DIALOG), owner, &HelpDialogProc,
                  reinterpret_cast<LPARAM>(&dialog));
}
