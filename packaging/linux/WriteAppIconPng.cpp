// Writes the window's icon as a PNG file for the desktop's icon theme, so that the application
// menu shows the picture the window shows. Usage: WriteAppIconPng <output.png>
#include <cstdio>

#include "app/gtk/AppIconGtk.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: WriteAppIconPng OUTPUT.png\n", stderr);
    return 64;
  }
  GdkPixbuf* icon = CreateAppIcon();
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(icon, argv[1], "png", &error, nullptr);
  g_object_unref(icon);
  if (!saved) {
    std::fprintf(stderr, "WriteAppIconPng: %s: %s\n", argv[1],
                 error != nullptr ? error->message : "cannot write");
    if (error != nullptr)
      g_error_free(error);
    return 1;
  }
  return 0;
}
