#include "app/gtk/GtkHelpDialog.h"

namespace {
// Dialog units of an 8 point "MS Shell Dlg" template at 96 dpi: 6 x 13 pixel base units.
int DuX(int du) {
  return du * 6 / 4;
}
int DuY(int du) {
  return du * 13 / 8;
}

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
  gtk_window_set_default_size(GTK_WINDOW(dialog), DuX(279), DuY(164));
  gtk_widget_set_name(dialog, "help-131");

  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, DuX(279), DuY(164));
  GtkWidget* caption = gtk_label_new("使用说明：");
  gtk_widget_set_name(caption, "help-label");
  gtk_label_set_xalign(GTK_LABEL(caption), 0.0f);
  gtk_widget_set_size_request(caption, DuX(101), DuY(8));
  gtk_fixed_put(GTK_FIXED(fixed), caption, DuX(8), DuY(9));

  // Control 1007: left-aligned static text with a border.
  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_widget_set_size_request(frame, DuX(257), DuY(104));
  GtkWidget* text = gtk_label_new(usageText.c_str());
  gtk_widget_set_name(text, "help-1007");
  gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(text), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
  gtk_container_add(GTK_CONTAINER(frame), text);
  gtk_fixed_put(GTK_FIXED(fixed), frame, DuX(7), DuY(28));

  gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), fixed);
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
  gtk_widget_show_all(dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));  // Esc or the close box end it
  gtk_widget_destroy(dialog);
}
