#include "app/gtk/GtkHelpDialog.h"

#include "app/gtk/GtkCss.h"

namespace {
// Dialog units of an 8 point "MS Shell Dlg" template at 96 dpi: 6 x 13 pixel base units.
int DuX(int du) {
  return du * 6 / 4;
}
int DuY(int du) {
  return du * 13 / 8;
}

// Room between the border of the text control and its text.
constexpr int kTextInset = 2;
// Beside the text, also half an em of the text's own font: the longest line (the third) ends
// clear of the border at every resolution, where a fixed inset let it touch the border.
constexpr char kTextSideCss[] = "label { padding-left: 0.5em; padding-right: 0.5em; }";

// Enter ends the dialog as OK, as a dialog's default handling does (Esc is GtkDialog's own).
gboolean OnKeyPress(GtkWidget* dialog, GdkEventKey* event, gpointer) {
  if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return TRUE;
  }
  return FALSE;
}
}  // namespace

void RunGtkHelpDialog(GtkWindow* parent, const std::string& usageText) {
  GtkWidget* dialog = gtk_dialog_new();
  gtk_window_set_title(GTK_WINDOW(dialog), "Help");
  gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_widget_set_name(dialog, "help-131");

  // The template's places: the label at 8,9 and the text control at 7,28 (dialog units).
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* caption = gtk_label_new("使用说明：");
  gtk_widget_set_name(caption, "help-label");
  gtk_label_set_xalign(GTK_LABEL(caption), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(caption), 0.0f);
  gtk_widget_set_size_request(caption, DuX(101), DuY(8));
  gtk_widget_set_halign(caption, GTK_ALIGN_START);
  gtk_widget_set_margin_start(caption, DuX(8));
  gtk_widget_set_margin_top(caption, DuY(9));
  gtk_box_pack_start(GTK_BOX(column), caption, FALSE, FALSE, 0);

  // Control 1007: left-aligned static text with a border. Each line of the usage text stays
  // one line, and the control ends under the last: at least as wide as the template's, it
  // grows to the longest line and takes the height of its lines (the theme's font is not the
  // template's, whose own size would wrap line 3 and leave empty space under line 5).
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_widget_set_size_request(frame, DuX(257), -1);
  gtk_widget_set_margin_start(frame, DuX(7));
  gtk_widget_set_margin_end(frame, DuX(7));
  gtk_widget_set_margin_top(frame, DuY(28) - DuY(9) - DuY(8));
  gtk_widget_set_margin_bottom(frame, DuY(7));
  GtkWidget* text = gtk_label_new(usageText.c_str());
  gtk_widget_set_name(text, "help-1007");
  gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(text), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(text), FALSE);
  gtk_widget_set_margin_start(text, kTextInset);
  gtk_widget_set_margin_end(text, kTextInset);
  gtk_widget_set_margin_top(text, kTextInset);
  gtk_widget_set_margin_bottom(text, kTextInset);
  AddCss(text, kTextSideCss);
  gtk_container_add(GTK_CONTAINER(frame), text);
  gtk_box_pack_start(GTK_BOX(column), frame, FALSE, FALSE, 0);

  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 0);
  gtk_box_pack_start(GTK_BOX(content), column, FALSE, FALSE, 0);
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
  gtk_widget_show_all(dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));  // Esc or the close box end it
  gtk_widget_destroy(dialog);
}
