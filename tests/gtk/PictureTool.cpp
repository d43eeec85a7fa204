// Makes the README's pictures small PNG files: a window picture (BMP, from the Windows tests)
// converted, and a terminal's text drawn as a terminal shows it (scripts/make-pictures.sh).
//   vbl_picture png IN OUT.png       any picture gdk-pixbuf reads
//   vbl_picture text IN.txt OUT.png  the text in a monospace font, light on dark
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {
int ConvertPicture(const char* in, const char* out) {
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(in, &error);
  if (picture == nullptr ||
      !gdk_pixbuf_save(picture, out, "png", &error, "compression", "9", nullptr)) {
    std::fprintf(stderr, "vbl_picture: %s: %s\n", in, error ? error->message : "not saved");
    if (error)
      g_error_free(error);
    if (picture)
      g_object_unref(picture);
    return 1;
  }
  g_object_unref(picture);
  return 0;
}

int DrawText(const char* in, const char* out) {
  std::ifstream file(in, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "vbl_picture: %s cannot be read\n", in);
    return 1;
  }
  std::stringstream text;
  text << file.rdbuf();
  std::string lines = text.str();
  while (!lines.empty() && lines.back() == '\n')
    lines.pop_back();

  constexpr int kMargin = 10;
  // Measured on a scratch surface, drawn on one of the text's size.
  cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* measure = cairo_create(scratch);
  PangoLayout* layout = pango_cairo_create_layout(measure);
  PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans Mono 10");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, lines.c_str(), -1);
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  cairo_destroy(measure);
  cairo_surface_destroy(scratch);

  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width + 2 * kMargin, height + 2 * kMargin);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.12, 0.12, 0.12);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
  cairo_move_to(cr, kMargin, kMargin);
  // Grey anti-aliasing only: fewer colours, a smaller file.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
  layout = pango_cairo_create_layout(cr);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, lines.c_str(), -1);
  pango_cairo_show_layout(cr, layout);
  const cairo_status_t status = cairo_surface_write_to_png(surface, out);
  g_object_unref(layout);
  cairo_font_options_destroy(options);
  pango_font_description_free(font);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "vbl_picture: %s: %s\n", out, cairo_status_to_string(status));
    return 1;
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "png") == 0)
    return ConvertPicture(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "text") == 0)
    return DrawText(argv[2], argv[3]);
  std::fputs("usage: vbl_picture png IN OUT.png | vbl_picture text IN.txt OUT.png\n", stderr);
  return 64;
}
