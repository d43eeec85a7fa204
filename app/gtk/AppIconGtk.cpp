/*
 * Paints the icon pixel by pixel into a new pixbuf, leaving a fully transparent margin around the
 * bordered face.
 */
#include "app/gtk/AppIconGtk.h"

#include <cstdlib>

GdkPixbuf* CreateAppIcon() {
  constexpr int kSize = 64;
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kSize, kSize);
  guchar* pixels = gdk_pixbuf_get_pixels(icon);
  const int stride = gdk_pixbuf_get_rowstride(icon);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      guchar* p = pixels + y * stride + x * 4;
      const bool inside = x >= 4 && x < 60 && y >= 8 && y < 56;
      const bool border = inside && (x < 7 || x >= 57 || y < 11 || y >= 53);
      // The difference equals x + y - 63, so the stroke is a rising diagonal five pixels wide in
      // each row: at y = 30 it covers x = 31 to 35.
      const bool stroke = inside && !border && std::abs((x - 8) - (55 - y)) <= 2 && x < 52;
      const guchar r = border ? 0x20 : stroke ? 0xFF : 0x2E;
      const guchar g = border ? 0x30 : stroke ? 0xFF : 0x6C;
      const guchar b = border ? 0x60 : stroke ? 0x42 : 0xC8;
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = inside ? 0xFF : 0x00;
    }
  }
  return icon;
}
