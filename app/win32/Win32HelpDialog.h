#pragma once
// The help dialog: template 131 run modally, its text set by AboutDlg::OnInitDialog. It keeps
// the system's default keys: Esc, Enter and the close box end it.
#include <windows.h>

class AboutDlg;

void RunWin32HelpDialog(HINSTANCE instance, HWND owner, AboutDlg& dialog);
