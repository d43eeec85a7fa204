#pragma once
#include <string>

class IDialogWindow;

// The help dialog (template 131): control 1007 shows the five-line usage text.
class AboutDlg {
 public:
  // Five lines joined by CR LF, no line end after the last; the narrow text of the build's code
  // page (246 bytes in code page 936).
  static const std::string& UsageText();
  // Called by the window layer once the help window exists. Returns 1.
  int OnInitDialog(IDialogWindow& window);
};
