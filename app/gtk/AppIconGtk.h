#pragma once
// The application icon (resource 128 on Windows): one 64 x 64 image, 32 bits per pixel, drawn
// in code: a blue tablet face with a light pen stroke across it.
#include <gdk-pixbuf/gdk-pixbuf.h>

// A new reference; the caller unrefs it.
GdkPixbuf* CreateAppIcon();
