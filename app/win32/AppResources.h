#pragma once
// Resource ids shared by the program's .rc file and its code (plain macros: the resource
// compiler reads this header too).
#define IDD_VARNBOOTLOADER_DIALOG 102
#define IDD_ABOUT_DIALOG 131
#define IDR_MAINFRAME 128
