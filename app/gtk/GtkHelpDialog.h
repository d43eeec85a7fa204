#pragma once
// The help dialog (template 131) on GTK 3: the label "使用说明：" above a framed text that holds
// the usage text; modal over `parent`. Esc, Enter and the close box end it.
#include <gtk/gtk.h>

#include <string>

void RunGtkHelpDialog(GtkWindow* parent, const std::string& usageText);
