#include "app/win32/Win32HelpDialog.h"

#include <string>
#include <vector>

#include "app/dialog/AboutDlg.h"
#include "app/dialog/WindowLayer.h"
#include "app/win32/AppResources.h"

namespace {
// The window layer as far as the help dialog's logic uses it: the text of its controls.
class HelpWindow final : public IDialogWindow {
 public:
  explicit HelpWindow(HWND hwnd) : m_hwnd(hwnd) {}

  void SetItemText(int id, const std::string& text) override {
    SetDlgItemTextA(m_hwnd, id, text.c_str());
  }
  std::string GetItemText(int id) const override {
    HWND item = GetDlgItem(m_hwnd, id);
    const int length = item != nullptr ? GetWindowTextLengthA(item) : 0;
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    GetDlgItemTextA(m_hwnd, id, text.data(), length + 1);
    return text.data();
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
  DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_ABOUT_DIALOG), owner, &HelpDialogProc,
                  reinterpret_cast<LPARAM>(&dialog));
}
