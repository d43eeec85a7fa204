#pragma once
// The progress bar draws in the colour PBM_SETBARCOLOR gives it only without a visual style:
// under a theme it keeps the theme's colour. The program's other controls keep the theme.
#include <windows.h>

// Takes the visual style off `control` alone. Bound at run time to uxtheme.dll; where the
// system has no themes there is nothing to take off.
void RemoveVisualStyle(HWND control);
