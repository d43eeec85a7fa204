#include "app/gtk/GtkDialogWindow.h"

#include <algorithm>
#include <cstdio>

#include "app/dialog/StatusTexts.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "app/gtk/AppIconGtk.h"
#include "app/gtk/GtkCss.h"
#include "app/gtk/GtkHelpDialog.h"

namespace {
// Dialog units of the 9 point "MS Shell Dlg" template at 96 dpi (7 x 15 pixel base units);
// used only for where the controls sit before the first OnSize (the hidden ones stay there).
int DuX(int du) {
  return du * 7 / 4;
}
int DuY(int du) {
  return du * 15 / 8;
}

constexpr const char* kTroughCss =
    "progressbar trough, progressbar progress { min-height: 26px; }"
    "progressbar trough { border-radius: 0; } progressbar progress { border-radius: 0; }";

// Buttons keep the pixel sizes OnSize gives them instead of the theme's larger minimum.
constexpr const char* kButtonCss = "button { padding: 0 2px; min-width: 0; min-height: 0; }";

std::string ControlName(int id) {
  return "ctl-" + std::to_string(id);
}

// The gap the layout keeps between its rows (bar, status line, buttons), kept under the last
// row as well: the window's frame would otherwise cut the buttons at the bottom edge.
constexpr int kRowGap = 5;
constexpr int kShownControls[] = {ctl::kProgress, ctl::kStatus, ctl::kOneKeyUpdate, ctl::kVersion,
                                  ctl::kHelp};

// Input that reaches a window from the user; held back (dropped) while a handler waits.
bool IsUserInput(GdkEventType type) {
  switch (type) {
    case GDK_MOTION_NOTIFY:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_SCROLL:
    case GDK_DELETE:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH:
      return true;
    default:
      return false;
  }
}

// The message box of a tablet that is there but may not be opened.
std::string DeniedDevicesText(const std::set<std::string>& nodes) {
  std::string text = "A configured tablet was found but cannot be opened: permission denied on";
  for (const std::string& node : nodes)
    text += " " + node;
  text +=
      ".\n\nInstall the udev rule 70-varn-bootloader.rules into /etc/udev/rules.d/ (see the "
      "README), then unplug the tablet and plug it in again.";
  return text;
}

// The missing-file message when the file was given with --config: the place beside the
// program is not where it was looked for.
std::string GivenConfigMissingText(const std::string& path) {
  return "配置文件" + path + "不存在\n\nNo configuration file at " + path +
         " (given with --config).";
}
}  // namespace

GtkDialogWindow::GtkDialogWindow() {
  SetTimersAutomatic(false);  // timers tick through the GTK main loop

  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(m_window);
  gtk_window_set_title(GTK_WINDOW(m_window), kProgramName);
  gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);  // modal frame, no sizing border
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window), FALSE);
  // A dialog's frame: no minimise or maximise box (the hint for client-side titles, the
  // decorations and functions for the window manager).
  gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_DIALOG);
  g_signal_connect(m_window, "realize", G_CALLBACK(OnRealize), this);
  g_signal_connect(m_window, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);

  m_fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(m_window), m_fixed);
  gtk_widget_show(m_fixed);

  GtkWidget* progress = gtk_progress_bar_new();
  AddCss(progress, kTroughCss);
  AddControl(ctl::kProgress, progress, DuX(7), DuY(53), DuX(306), DuY(17), true);

  AddControl(ctl::kCheck, gtk_button_new_with_label("Check"), DuX(7), DuY(8), DuX(100), DuY(20),
             false);
  AddControl(ctl::kLoadHex, gtk_button_new_with_label("LoadHex"), DuX(112), DuY(8), DuX(100),
             DuY(20), false);
  GtkWidget* edit = gtk_entry_new();
  gtk_editable_set_editable(GTK_EDITABLE(edit), FALSE);
  AddControl(ctl::kHexEdit, edit, DuX(7), DuY(31), DuX(306), DuY(19), false);
  AddControl(ctl::kUpdate, gtk_button_new_with_label("Update"), DuX(215), DuY(8), DuX(100), DuY(20),
             false);

  GtkWidget* status = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(status), 0.0f);  // left-aligned static text
  gtk_label_set_yalign(GTK_LABEL(status), 0.0f);
  AddControl(ctl::kStatus, status, DuX(7), DuY(73), DuX(298), DuY(11), true);

  AddControl(ctl::kOneKeyUpdate, gtk_button_new_with_label("OneKeyUpdate"), DuX(7), DuY(86),
             DuX(86), DuY(14), true);

  GtkWidget* version = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(version), 1.0f);  // right-aligned, centred vertically
  gtk_label_set_yalign(GTK_LABEL(version), 0.5f);
  AddControl(ctl::kVersion, version, DuX(165), DuY(89), DuX(115), DuY(11), true);

  AddControl(ctl::kHelp, gtk_button_new_with_label("Help"), DuX(284), DuY(84), DuX(29), DuY(14),
             true);

  // Posts from any thread schedule one pump on the main loop.
  SetWakeup([this] {
    if (!m_pumpScheduled.exchange(true))
      g_idle_add(&GtkDialogWindow::PumpIdle, this);
  });
}

GtkDialogWindow::~GtkDialogWindow() {
  SetWakeup(nullptr);
  while (g_source_remove_by_user_data(this)) {
  }
  for (auto& [id, source] : m_timerSources)
    g_source_remove(source);
  for (auto& [id, tag] : m_timerTags)
    delete tag;
  if (m_barProvider)
    g_object_unref(m_barProvider);
  gtk_widget_destroy(m_window);
  g_object_unref(m_window);
}

void GtkDialogWindow::AddControl(int id, GtkWidget* widget, int x, int y, int width, int height,
                                 bool visible) {
  gtk_widget_set_name(widget, ControlName(id).c_str());
  gtk_widget_set_size_request(widget, width, height);
  gtk_fixed_put(GTK_FIXED(m_fixed), widget, x, y);
  if (GTK_IS_BUTTON(widget)) {
    AddCss(widget, kButtonCss);
    g_object_set_data(G_OBJECT(widget), "vbl-id", GINT_TO_POINTER(id));
    g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), this);
  }
  if (visible)
    gtk_widget_show(widget);
  m_widgets[id] = widget;
}

GtkWidget* GtkDialogWindow::Widget(int id) const {
  const auto it = m_widgets.find(id);
  return it == m_widgets.end() ? nullptr : it->second;
}

int GtkDialogWindow::Run(CVarnBootLoaderDlg& dialog) {
  m_dialog = &dialog;
  SetDialog(&dialog);
  dialog.OnInitDialog();
  if (!Ended()) {
    gtk_widget_show(m_window);
    m_loop = g_main_loop_new(nullptr, FALSE);
    if (!Ended())
      g_main_loop_run(m_loop);
    g_main_loop_unref(m_loop);
    m_loop = nullptr;
  }
  gtk_widget_hide(m_window);
  SetDialog(nullptr);
  m_dialog = nullptr;
  return EndResult();
}

void GtkDialogWindow::OnRealize(GtkWidget* widget, gpointer) {
  GdkWindow* window = gtk_widget_get_window(widget);
  gdk_window_set_decorations(
      window, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
  gdk_window_set_functions(window, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
}

gboolean GtkDialogWindow::PumpIdle(gpointer self) {
  GtkDialogWindow* window = static_cast<GtkDialogWindow*>(self);
  if (window->m_waiting) {
    // The handler that waits takes up no message; the pump runs once it has returned.
    window->m_pumpDeferred = true;
    return G_SOURCE_REMOVE;
  }
  window->m_pumpScheduled = false;  // posts from now on schedule another pump
  window->PumpPending();
  window->ReportDeniedDevices();
  return G_SOURCE_REMOVE;
}

gboolean GtkDialogWindow::TimerTick(gpointer data) {
  TimerTag* tag = static_cast<TimerTag*>(data);
  if (!tag->window->m_waiting)  // a tick that comes while a handler waits is left out
    tag->window->FireTimer(tag->id);
  return G_SOURCE_CONTINUE;
}

void GtkDialogWindow::HoldInput(GdkEvent* event, gpointer) {
  if (IsUserInput(event->type))
    return;
  gtk_main_do_event(event);  // drawing, mapping, configuration
}

void GtkDialogWindow::PassEvent(GdkEvent* event, gpointer) {
  gtk_main_do_event(event);
}

gboolean GtkDialogWindow::WaitOver(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

void GtkDialogWindow::Wait(unsigned ms) {
  if (m_waiting || !gtk_widget_get_visible(m_window)) {
    QueuedWindow::Wait(ms);
    return;
  }
  DrawingWait(ms, nullptr, 0);
}

unsigned GtkDialogWindow::WaitForArrival(unsigned ms, DeviceArrivals& arrivals, uint64_t seen) {
  if (m_waiting || !gtk_widget_get_visible(m_window))
    return QueuedWindow::WaitForArrival(ms, arrivals, seen);
  const gint64 start = g_get_monotonic_time();
  DrawingWait(ms, &arrivals, seen);
  if (arrivals.Count() == seen)
    return 0;
  const gint64 waitedMs = (g_get_monotonic_time() - start) / 1000;
  return waitedMs < ms ? static_cast<unsigned>(ms - waitedMs) : 0;
}

void GtkDialogWindow::DrawingWait(unsigned ms, DeviceArrivals* arrivals, uint64_t seen) {
  // The main loop runs for the length of the pause so that the status text and the greyed
  // button are drawn, but user input is dropped and posted messages and timer ticks wait:
  // the handler's order stays, and a click meanwhile starts nothing.
  m_waiting = true;
  gdk_event_handler_set(&GtkDialogWindow::HoldInput, this, nullptr);
  bool over = false;
  const guint timeout = g_timeout_add(ms, &GtkDialogWindow::WaitOver, &over);
  if (arrivals != nullptr)
    arrivals->SetWaker([] { g_main_context_wakeup(nullptr); });
  while (!over && (arrivals == nullptr || arrivals->Count() == seen))
    g_main_context_iteration(nullptr, TRUE);
  if (arrivals != nullptr)
    arrivals->SetWaker(nullptr);
  if (!over)
    g_source_remove(timeout);  // it would write to `over` after this frame has gone
  gdk_event_handler_set(&GtkDialogWindow::PassEvent, nullptr, nullptr);
  m_waiting = false;
  if (m_pumpDeferred) {
    m_pumpDeferred = false;
    g_idle_add(&GtkDialogWindow::PumpIdle, this);
  }
}

void GtkDialogWindow::SetDeniedDeviceSource(std::function<std::set<std::string>()> source) {
  m_deniedSource = std::move(source);
}

void GtkDialogWindow::ReportDeniedDevices() {
  if (!m_deniedSource || m_waiting || Ended())
    return;
  std::set<std::string> fresh;
  for (const std::string& node : m_deniedSource()) {
    if (m_deniedShown.insert(node).second)
      fresh.insert(node);
  }
  if (!fresh.empty())
    OnMessageBox(DeniedDevicesText(fresh));
}

gboolean GtkDialogWindow::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  GtkDialogWindow* window = static_cast<GtkDialogWindow*>(self);
  uint32_t key = 0;
  if (event->keyval == GDK_KEY_Escape)
    key = wm::kVkEscape;
  if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter)
    key = wm::kVkReturn;
  if (key == 0 || window->m_dialog == nullptr)
    return FALSE;
  // Whichever control has the focus, the dialog decides first; it swallows both keys.
  return window->m_dialog->PreTranslateMessage(wm::kKeyDown, key) ? TRUE : FALSE;
}

gboolean GtkDialogWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  // The close box: WM_CLOSE, which ends the dialog; the window is hidden when Run returns.
  static_cast<GtkDialogWindow*>(self)->PostClose();
  return TRUE;
}

void GtkDialogWindow::OnClicked(GtkButton* button, gpointer self) {
  GtkDialogWindow* window = static_cast<GtkDialogWindow*>(self);
  const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "vbl-id"));
  const uintptr_t wParam = (uintptr_t{wm::kBnClicked} << 16) | static_cast<uint16_t>(id);
  window->Dispatch(wm::kCommand, wParam, 0);  // as the system sends WM_COMMAND: at once
  window->ReportDeniedDevices();
}

void GtkDialogWindow::MoveItem(int id, int x, int y, int width, int height) {
  QueuedWindow::MoveItem(id, x, y, width, height);
  GtkWidget* widget = Widget(id);
  if (!widget || !HasItem(id))
    return;
  gtk_fixed_move(GTK_FIXED(m_fixed), widget, x, y);
  gtk_widget_set_size_request(widget, std::max(0, width), std::max(0, height));
}

void GtkDialogWindow::MoveWindow(int x, int y, int width, int height) {
  // The client area is what the same outer size leaves on the specified system; the window
  // manager adds its own frame around it.
  int cx = 0;
  int cy = 0;
  ClientSizeFor(width, height, &cx, &cy);
  gtk_widget_set_size_request(m_fixed, cx, cy);
  gtk_window_move(GTK_WINDOW(m_window), x, y);
  QueuedWindow::MoveWindow(x, y, width, height);  // WM_SIZE with the client size
  FitClientToControls();
}

void GtkDialogWindow::FitClientToControls() {
  int width = 0;
  int height = 0;
  gtk_widget_get_size_request(m_fixed, &width, &height);
  int bottom = 0;
  for (int id : kShownControls) {
    const ControlState state = Control(id);
    bottom = std::max(bottom, state.y + state.height);
  }
  gtk_widget_set_size_request(m_fixed, width, std::max(height, bottom + kRowGap));
}

void GtkDialogWindow::SetIcons() {
  // The big and the small icon: the window manager picks from the list.
  GdkPixbuf* big = CreateAppIcon();
  GdkPixbuf* small = gdk_pixbuf_scale_simple(big, 16, 16, GDK_INTERP_BILINEAR);
  GList* icons = g_list_append(g_list_append(nullptr, big), small);
  gtk_window_set_icon_list(GTK_WINDOW(m_window), icons);
  g_list_free(icons);
  g_object_unref(small);
  g_object_unref(big);
}

void GtkDialogWindow::StartTimer(unsigned id, unsigned periodMs) {
  QueuedWindow::StartTimer(id, periodMs);
  const auto it = m_timerSources.find(id);
  if (it != m_timerSources.end())
    g_source_remove(it->second);  // re-arm
  TimerTag*& tag = m_timerTags[id];
  if (!tag)
    tag = new TimerTag{this, id};
  m_timerSources[id] = g_timeout_add(periodMs, &GtkDialogWindow::TimerTick, tag);
}

void GtkDialogWindow::OnItemTextChanged(int id, const std::string& text) {
  GtkWidget* widget = Widget(id);
  if (!widget)
    return;
  if (GTK_IS_LABEL(widget))
    gtk_label_set_text(GTK_LABEL(widget), text.c_str());
  else if (GTK_IS_BUTTON(widget))
    gtk_button_set_label(GTK_BUTTON(widget), text.c_str());
  else if (GTK_IS_ENTRY(widget))
    gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
}

void GtkDialogWindow::OnItemEnabledChanged(int id, bool enabled) {
  if (GtkWidget* widget = Widget(id))
    gtk_widget_set_sensitive(widget, enabled);
}

void GtkDialogWindow::OnTitleChanged(const std::string& title) {
  gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
}

void GtkDialogWindow::OnProgressMessage(uint32_t message, uintptr_t, intptr_t lParam) {
  if (message == PBM_SETBARCOLOR) {
    // COLORREF 0x00BBGGRR.
    const uint32_t colour = static_cast<uint32_t>(lParam);
    char css[160];
    std::snprintf(css, sizeof css,
                  "progressbar progress { background-color: #%02x%02x%02x; "
                  "background-image: none; border-color: #%02x%02x%02x; }",
                  colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, colour & 0xFF,
                  (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    if (css != m_barCss) {
      m_barCss = css;
      if (!m_barProvider) {
        m_barProvider = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(Widget(ctl::kProgress)),
                                       GTK_STYLE_PROVIDER(m_barProvider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
      }
      gtk_css_provider_load_from_data(m_barProvider, css, -1, nullptr);
    }
    return;
  }
  UpdateProgressBar();
}

void GtkDialogWindow::UpdateProgressBar() {
  // The bar's range is 0..max; positions outside it are clamped, as the system's bar does.
  const int max = ProgressMax();
  const int pos = std::clamp(ProgressPos(), 0, std::max(max, 0));
  const double fraction = max > 0 ? static_cast<double>(pos) / max : 0.0;
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(Widget(ctl::kProgress)), fraction);
}

void GtkDialogWindow::OnMessageBox(const std::string& message) {
  std::string shown = message;
  if (message == text::kConfigMissing) {
    // The program here is no exe: the missing-file message says so, or names the file given.
    shown = m_givenConfigPath.empty() ? text::kConfigMissingProgram
                                      : GivenConfigMissingText(m_givenConfigPath);
  }
  GtkWidget* box = gtk_message_dialog_new(
      gtk_widget_get_visible(m_window) ? GTK_WINDOW(m_window) : nullptr, GTK_DIALOG_MODAL,
      GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", shown.c_str());
  gtk_window_set_title(GTK_WINDOW(box), kProgramName);
  // GTK 3 message boxes show no icon of their own: the warning icon goes beside the text.
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_name(icon, "message-icon");
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  GtkWidget* row =
      gtk_widget_get_parent(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box)));
  gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(row), icon, 0);
  gtk_widget_show(icon);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

void GtkDialogWindow::OnHelpDialog(const std::string& usageText) {
  RunGtkHelpDialog(GTK_WINDOW(m_window), usageText);
}

void GtkDialogWindow::OnDialogEnded(int) {
  if (m_loop)
    g_main_loop_quit(m_loop);
}
