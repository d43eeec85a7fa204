// The GTK window on a real X display (run under xvfb-run): built with gtk_init and driven
// through GTK's own APIs, the way a user's clicks and keys arrive.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/dialog/AboutDlg.h"
#include "app/dialog/StatusTexts.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "app/frontend/FrontEndOptions.h"
#include "app/frontend/FrontEndSetup.h"
#include "app/gtk/GtkDialogWindow.h"
#include "link/hid/virtual/VirtualHidBus.h"

namespace {
constexpr auto kStepPeriodMs = 50;
constexpr auto kOverallLimit = std::chrono::seconds(120);

std::string LabelText(GtkWidget* widget) {
  return widget && GTK_IS_LABEL(widget) ? gtk_label_get_text(GTK_LABEL(widget)) : "";
}

// The first toplevel window whose widget name is `name`, or of type `type`.
GtkWidget* FindToplevel(const char* name, GType type) {
  GList* list = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = list; l && !found; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(w))
      continue;
    if ((name && std::string(gtk_widget_get_name(w)) == name) ||
        (type != G_TYPE_NONE && G_TYPE_CHECK_INSTANCE_TYPE(w, type))) {
      found = w;
    }
  }
  g_list_free(list);
  return found;
}

GtkWidget* FindDescendant(GtkWidget* root, const char* name) {
  if (std::string(gtk_widget_get_name(root)) == name)
    return root;
  if (!GTK_IS_CONTAINER(root))
    return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) {
    found = FindDescendant(GTK_WIDGET(l->data), name);
  }
  g_list_free(children);
  return found;
}

// With VBL_SCREENSHOT_DIR set, saves what the window shows there as NAME.png (for a look by
// eye).
void SaveScreenshot(GtkWidget* toplevel, const std::string& name) {
  const char* folder = std::getenv("VBL_SCREENSHOT_DIR");
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (!folder || !*folder || !window)
    return;
  const std::string file = std::string(folder) + "/" + name + ".png";
  while (gtk_events_pending())
    gtk_main_iteration();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                               gdk_window_get_height(window));
  if (shot) {
    gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
  }
}

// Calls `step` every 50 ms on the main loop (also inside modal dialogs' loops) until it returns
// true; after the overall limit it closes the window so that a hung test ends.
class Driver {
 public:
  Driver(GtkDialogWindow& window, std::function<bool()> step)
      : m_window(window), m_step(std::move(step)), m_start(std::chrono::steady_clock::now()) {
    m_source = g_timeout_add(kStepPeriodMs, &Driver::Tick, this);
  }
  ~Driver() {
    if (m_source)
      g_source_remove(m_source);
  }
  bool TimedOut() const { return m_timedOut; }

 private:
  static gboolean Tick(gpointer self) {
    Driver* d = static_cast<Driver*>(self);
    if (d->m_busy)
      return G_SOURCE_CONTINUE;  // a step that runs a nested loop
    if (std::chrono::steady_clock::now() - d->m_start > kOverallLimit) {
      d->m_timedOut = true;
      d->m_window.EndDialog(0);
      d->m_source = 0;
      return G_SOURCE_REMOVE;
    }
    d->m_busy = true;
    const bool done = d->m_step();
    d->m_busy = false;
    if (done) {
      d->m_source = 0;
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  GtkDialogWindow& m_window;
  std::function<bool()> m_step;
  std::chrono::steady_clock::time_point m_start;
  guint m_source = 0;
  bool m_busy = false;
  bool m_timedOut = false;
};

// The window's parts as the GTK program sets them up: the front end's set-up (product list,
// simulated tablets), the window and the dialog on its backend.
struct GtkRig {
  explicit GtkRig(const FrontEndOptions& options)
      : setup(options), ready(setup.Init(&error)), dialog(window, setup.Backend()) {
    setup.Configure(dialog);
    window.SetGivenConfigPath(options.configPath);
  }
  FrontEndSetup setup;
  std::string error;
  bool ready;
  GtkDialogWindow window;
  CVarnBootLoaderDlg dialog;
};

class GtkWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vbl-gtk-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    m_config = m_dir + "/config.ini";
    std::ofstream(m_config) << "[Products]\r\nListNum=2\r\n"
                               "1=0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1\r\n"
                               "2=0x1A2B,0x3C02,2,0x1A2B,0x3CFF,-1\r\n";
  }
  void TearDown() override {
    std::remove(m_config.c_str());
    rmdir(m_dir.c_str());
  }

  FrontEndOptions Options(bool simulate) const {
    FrontEndOptions options;
    options.configPath = m_config;
    options.simulate.enabled = simulate;
    options.simulate.zeroDelay = true;
    return options;
  }

  std::string m_dir;
  std::string m_config;
};

TEST_F(GtkWindowTest, OpensWithTitleVersionLabelAndPixelLayout) {
  GtkRig rig(Options(false));
  ASSERT_TRUE(rig.ready) << rig.error;
  GtkDialogWindow& window = rig.window;
  CVarnBootLoaderDlg& dialog = rig.dialog;

  std::string title, version;
  int progressX = -1, progressWidth = -1, progressHeight = -1, helpX = -1, helpY = -1;
  int clientWidth = -1, clientHeight = -1;
  bool visible = false;
  bool resizable = true;
  GdkWindowTypeHint typeHint = GDK_WINDOW_TYPE_HINT_NORMAL;
  bool decorationsSet = false;
  GdkWMDecoration decorations = GDK_DECOR_ALL;
  int iconCount = 0, iconWidth = 0, iconHeight = 0;
  Driver driver(window, [&] {
    GtkWidget* top = window.Toplevel();
    GList* icons = gtk_window_get_icon_list(GTK_WINDOW(top));
    iconCount = static_cast<int>(g_list_length(icons));
    if (icons) {
      iconWidth = gdk_pixbuf_get_width(GDK_PIXBUF(icons->data));
      iconHeight = gdk_pixbuf_get_height(GDK_PIXBUF(icons->data));
    }
    g_list_free(icons);
    visible = gtk_widget_get_visible(top);
    resizable = gtk_window_get_resizable(GTK_WINDOW(top));
    title = gtk_window_get_title(GTK_WINDOW(top));
    version = LabelText(window.Widget(ctl::kVersion));
    GtkWidget* fixed = gtk_widget_get_parent(window.Widget(ctl::kProgress));
    gtk_container_child_get(GTK_CONTAINER(fixed), window.Widget(ctl::kProgress), "x", &progressX,
                            nullptr);
    gtk_widget_get_size_request(window.Widget(ctl::kProgress), &progressWidth, &progressHeight);
    gtk_container_child_get(GTK_CONTAINER(fixed), window.Widget(ctl::kHelp), "x", &helpX, "y",
                            &helpY, nullptr);
    gtk_widget_get_size_request(fixed, &clientWidth, &clientHeight);
    typeHint = gtk_window_get_type_hint(GTK_WINDOW(top));
    decorationsSet = gdk_window_get_decorations(gtk_widget_get_window(top), &decorations);
    gtk_window_close(GTK_WINDOW(top));  // the close box
    return true;
  });
  window.Run(dialog);

  EXPECT_FALSE(driver.TimedOut());
  EXPECT_TRUE(visible);
  EXPECT_FALSE(resizable);
  EXPECT_EQ(title, "VARN  BootLoader(KT310 KT311)");
  EXPECT_EQ(iconCount, 2);  // big and small
  EXPECT_EQ(iconWidth, 64);
  EXPECT_EQ(iconHeight, 64);
  ASSERT_EQ(version.size(), std::string("Ver:1.2.5(Build:Mar 14 2019)").size()) << version;
  EXPECT_EQ(version.rfind("Ver:1.2.5(Build:", 0), 0u) << version;
  EXPECT_EQ(version.back(), ')');
  // OnSize's pixel layout on the client width of the 600 x 130 window.
  EXPECT_EQ(progressX, 0);
  EXPECT_EQ(progressWidth, clientWidth);
  EXPECT_EQ(progressHeight, 30);
  EXPECT_EQ(helpX, clientWidth - 45);
  EXPECT_EQ(helpY, 70);
  // The buttons (25 high) keep the rows' gap of 5 pixels to the bottom edge.
  EXPECT_GE(clientHeight, helpY + 25 + 5);
  // A dialog's frame: no minimise or maximise box.
  EXPECT_EQ(typeHint, GDK_WINDOW_TYPE_HINT_DIALOG);
  ASSERT_TRUE(decorationsSet);
  EXPECT_EQ(decorations & (GDK_DECOR_ALL | GDK_DECOR_MINIMIZE | GDK_DECOR_MAXIMIZE), 0);
  EXPECT_NE(decorations & GDK_DECOR_TITLE, 0);
  EXPECT_TRUE(window.Ended());
}

TEST_F(GtkWindowTest, OneKeyUpdateOnSimulatedTabletEndsInBurnSuccessWithAFullYellowBar) {
  GtkRig rig(Options(true));
  ASSERT_TRUE(rig.ready) << rig.error;
  GtkDialogWindow& window = rig.window;
  CVarnBootLoaderDlg& dialog = rig.dialog;

  bool pressed = false;
  bool buttonDisabledAfterPress = false;
  std::string status;
  double fraction = 0;
  Driver driver(window, [&] {
    if (!pressed) {
      pressed = true;
      gtk_button_clicked(GTK_BUTTON(window.Widget(ctl::kOneKeyUpdate)));
      // The handler ran inside the click; the update goes on through posted messages.
      buttonDisabledAfterPress = !gtk_widget_get_sensitive(window.Widget(ctl::kOneKeyUpdate)) ||
                                 LabelText(window.Widget(ctl::kStatus)) != text::kFindDevice;
      return false;
    }
    status = LabelText(window.Widget(ctl::kStatus));
    fraction = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(window.Widget(ctl::kProgress)));
    // Wait for the outcome and for a timer tick that shows the last command (1 of 1).
    if (status == text::kBurnSuccess && !window.BarCss().empty() && fraction >= 1.0) {
      SaveScreenshot(window.Toplevel(), "gtk-main-window");
      gtk_window_close(GTK_WINDOW(window.Toplevel()));
      return true;
    }
    return false;
  });
  window.Run(dialog);

  EXPECT_FALSE(driver.TimedOut()) << "last status: " << status;
  EXPECT_TRUE(buttonDisabledAfterPress);
  EXPECT_EQ(status, text::kBurnSuccess);
  EXPECT_NE(window.BarCss().find("#ffff42"), std::string::npos) << window.BarCss();
  EXPECT_DOUBLE_EQ(fraction, 1.0);
  EXPECT_TRUE(gtk_widget_get_sensitive(window.Widget(ctl::kOneKeyUpdate)));
}

// The help dialog at the display resolutions a desktop sets (GTK's Xft DPI setting, which
// scales the fonts but not the pixel sizes of the template).
class GtkHelpTest : public GtkWindowTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    GtkWindowTest::SetUp();
    g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &m_savedDpi, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", GetParam() * 1024, nullptr);
  }
  void TearDown() override {
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", m_savedDpi, nullptr);
    GtkWindowTest::TearDown();
  }
  int m_savedDpi = -1;
};

TEST_P(GtkHelpTest, ShowsTheUsageTextUnderItsLabelWithEveryLineWhole) {
  GtkRig rig(Options(false));
  ASSERT_TRUE(rig.ready) << rig.error;
  GtkDialogWindow& window = rig.window;
  CVarnBootLoaderDlg& dialog = rig.dialog;

  std::string helpTitle, label, usage;
  int stage = 0;
  int lines = 0, textHeight = 0, frameHeight = 0, spaceUnderFrame = -1;
  int textRight = 0, frameInnerRight = 0, frameRight = 0, helpWidth = 0, spaceWidth = 0;
  Driver driver(window, [&] {
    if (stage == 0) {
      stage = 1;
      // Runs the modal help dialog; the driver keeps ticking in its loop.
      gtk_button_clicked(GTK_BUTTON(window.Widget(ctl::kHelp)));
      stage = 2;  // the help dialog has ended
      gtk_window_close(GTK_WINDOW(window.Toplevel()));
      return true;
    }
    return false;
  });
  // A second driver reads and ends the help dialog from inside its modal loop.
  int ticksShown = 0;
  Driver helpReader(window, [&] {
    GtkWidget* help = FindToplevel("help-131", G_TYPE_NONE);
    if (!help || ++ticksShown < 4)  // drawn after a few ticks
      return false;
    helpTitle = gtk_window_get_title(GTK_WINDOW(help));
    label = LabelText(FindDescendant(help, "help-label"));
    GtkWidget* text = FindDescendant(help, "help-1007");
    usage = LabelText(text);
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(text));
    lines = pango_layout_get_line_count(layout);
    pango_layout_get_pixel_size(layout, nullptr, &textHeight);
    GtkWidget* frame = gtk_widget_get_parent(text);
    frameHeight = gtk_widget_get_allocated_height(frame);
    int frameX = 0, frameY = 0;
    gtk_widget_translate_coordinates(frame, help, 0, 0, &frameX, &frameY);
    spaceUnderFrame = gtk_widget_get_allocated_height(help) - (frameY + frameHeight);
    // Where the text's widest ink ends, and where the frame's border begins, in the frame.
    PangoRectangle ink{}, logical{};
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    int layoutX = 0, textX = 0;
    gtk_label_get_layout_offsets(GTK_LABEL(text), &layoutX, nullptr);
    GtkAllocation textBox{};
    gtk_widget_get_allocation(text, &textBox);
    gtk_widget_translate_coordinates(text, frame, 0, 0, &textX, nullptr);
    textRight =
        textX + (layoutX - textBox.x) + std::max(ink.x + ink.width, logical.x + logical.width);
    GtkBorder border{};
    gtk_style_context_get_border(gtk_widget_get_style_context(frame),
                                 gtk_widget_get_state_flags(frame), &border);
    frameInnerRight = gtk_widget_get_allocated_width(frame) - border.right;
    PangoLayout* space = gtk_widget_create_pango_layout(text, " ");
    pango_layout_get_pixel_size(space, &spaceWidth, nullptr);
    g_object_unref(space);
    frameRight = frameX + gtk_widget_get_allocated_width(frame);
    helpWidth = gtk_widget_get_allocated_width(help);
    SaveScreenshot(help, "gtk-help-dialog-" + std::to_string(GetParam()) + "dpi");
    gtk_dialog_response(GTK_DIALOG(help), GTK_RESPONSE_DELETE_EVENT);
    return true;
  });
  window.Run(dialog);

  EXPECT_FALSE(driver.TimedOut());
  EXPECT_FALSE(helpReader.TimedOut());
  EXPECT_EQ(stage, 2);
  EXPECT_EQ(helpTitle, "Help");
  EXPECT_EQ(label, "使用说明：");
  EXPECT_EQ(usage, AboutDlg::UsageText());
  EXPECT_NE(usage.find("1.通过配置文件config.ini设置想要烧录的板子\r\n"), std::string::npos);
  EXPECT_EQ(lines, 5) << "a line of the usage text wraps";
  // The longest line (the third) ends inside the frame, clear of its border, and the frame
  // inside the dialog.
  EXPECT_LE(textRight + spaceWidth, frameInnerRight)
      << "text ends at " << textRight << ", border at " << frameInnerRight << ", a space is "
      << spaceWidth;
  EXPECT_LE(frameRight, helpWidth);
  // The text control ends under the last line (border and inset only), the dialog soon after.
  EXPECT_LE(frameHeight - textHeight, 10) << "text " << textHeight << ", control " << frameHeight;
  EXPECT_GE(spaceUnderFrame, 0);
  EXPECT_LE(spaceUnderFrame, 16);
}

INSTANTIATE_TEST_SUITE_P(Dpi, GtkHelpTest, ::testing::Values(96, 120, 144, 192, 288),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "dpi";
                         });

TEST_F(GtkWindowTest, MissingConfigShowsTheWarningBoxAndEndsWithoutShowingTheWindow) {
  FrontEndOptions options = Options(false);
  options.configPath = m_dir + "/absent.ini";
  GtkRig rig(options);
  ASSERT_TRUE(rig.ready) << rig.error;
  GtkDialogWindow& window = rig.window;
  CVarnBootLoaderDlg& dialog = rig.dialog;

  std::string boxText, boxTitle, iconName;
  GtkMessageType boxType = GTK_MESSAGE_OTHER;
  bool mainVisible = true;
  Driver driver(window, [&] {
    GtkWidget* box = FindToplevel(nullptr, GTK_TYPE_MESSAGE_DIALOG);
    if (!box)
      return false;
    gchar* text = nullptr;
    g_object_get(box, "text", &text, "message-type", &boxType, nullptr);
    boxText = text ? text : "";
    g_free(text);
    boxTitle = gtk_window_get_title(GTK_WINDOW(box));
    GtkWidget* icon = FindDescendant(box, "message-icon");
    if (icon && GTK_IS_IMAGE(icon) && gtk_widget_get_visible(icon)) {
      const gchar* name = nullptr;
      gtk_image_get_icon_name(GTK_IMAGE(icon), &name, nullptr);
      iconName = name ? name : "";
    }
    mainVisible = gtk_widget_get_visible(window.Toplevel());
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);  // the user presses OK
    return true;
  });
  window.Run(dialog);  // returns once the box is answered: no main loop runs

  EXPECT_FALSE(driver.TimedOut());
  // The file was given with --config: the message names it, not the place beside the program.
  EXPECT_NE(boxText.find("配置文件" + options.configPath + "不存在"), std::string::npos) << boxText;
  EXPECT_NE(
      boxText.find("No configuration file at " + options.configPath + " (given with --config)"),
      std::string::npos)
      << boxText;
  EXPECT_EQ(boxTitle, GtkDialogWindow::kProgramName);
  EXPECT_EQ(boxType, GTK_MESSAGE_WARNING);
  EXPECT_EQ(iconName, "dialog-warning");
  EXPECT_FALSE(mainVisible);
  EXPECT_TRUE(window.Ended());
  EXPECT_NE(gtk_window_get_title(GTK_WINDOW(window.Toplevel())), std::string(text::kTitle));
}

TEST_F(GtkWindowTest, EscapeAndEnterAreSwallowedWhateverHasTheFocus) {
  GtkRig rig(Options(false));
  ASSERT_TRUE(rig.ready) << rig.error;
  GtkDialogWindow& window = rig.window;
  CVarnBootLoaderDlg& dialog = rig.dialog;

  auto sendKey = [&](guint keyval) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window.Toplevel())));
    event->key.keyval = keyval;
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    // Key bindings (a focused button's "activate") match on the hardware key code too.
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                          keyval, &keys, &count) &&
        count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    gdk_event_set_device(
        event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
  };
  int step = 0;
  bool endedByKeys = true;
  bool helpOpened = true;
  std::string statusAfterKeys = "unset";
  Driver driver(window, [&] {
    if (!gtk_widget_get_realized(window.Toplevel()))
      return false;
    if (step == 0) {
      gtk_widget_grab_focus(window.Widget(ctl::kOneKeyUpdate));
      sendKey(GDK_KEY_Return);  // would press the focused button
      sendKey(GDK_KEY_KP_Enter);
      sendKey(GDK_KEY_Escape);  // would close a dialog
      gtk_widget_grab_focus(window.Widget(ctl::kHelp));
      sendKey(GDK_KEY_Return);  // would open the help dialog
    }
    // A button activated by a key is clicked after a short delay (250 ms): wait well past it.
    if (++step < 20)
      return false;
    GtkWidget* help = FindToplevel("help-131", G_TYPE_NONE);
    helpOpened = help != nullptr;
    if (help)
      gtk_dialog_response(GTK_DIALOG(help), GTK_RESPONSE_DELETE_EVENT);
    endedByKeys = window.Ended();
    statusAfterKeys = LabelText(window.Widget(ctl::kStatus));
    gtk_window_close(GTK_WINDOW(window.Toplevel()));
    return true;
  });
  window.Run(dialog);

  EXPECT_FALSE(driver.TimedOut());
  EXPECT_FALSE(endedByKeys);
  EXPECT_FALSE(helpOpened);
  EXPECT_EQ(statusAfterKeys, "");  // no update started
}
// Records the status texts and button states the window draws.
struct DrawLog {
  std::vector<std::string> statusTexts;
  bool buttonDrawnGreyed = false;
  bool* inHandler = nullptr;

  static gboolean Status(GtkWidget* widget, cairo_t*, gpointer self) {
    auto* log = static_cast<DrawLog*>(self);
    if (*log->inHandler)
      log->statusTexts.push_back(LabelText(widget));
    return FALSE;
  }
  static gboolean Button(GtkWidget* widget, cairo_t*, gpointer self) {
    auto* log = static_cast<DrawLog*>(self);
    if (*log->inHandler && !gtk_widget_get_sensitive(widget))
      log->buttonDrawnGreyed = true;
    return FALSE;
  }
};

// Puts a mouse click on a button into the display's event queue, where a user's click
// arrives: it is handed on by the main loop, not at once.
void ClickOnScreen(GtkWidget* button) {
  // A button's clicks arrive on its own input window, a child of its parent's window.
  GdkWindow* target = nullptr;
  for (GList* l = gdk_window_peek_children(gtk_widget_get_window(button)); l && !target;
       l = l->next) {
    gpointer owner = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(l->data), &owner);
    if (owner == button)
      target = GDK_WINDOW(l->data);
  }
  if (!target)
    return;
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  for (GdkEventType type : {GDK_ENTER_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_ENTER_NOTIFY) {
      event->crossing.window = GDK_WINDOW(g_object_ref(target));
      event->crossing.x = 5;
      event->crossing.y = 5;
      event->crossing.mode = GDK_CROSSING_NORMAL;
      event->crossing.detail = GDK_NOTIFY_ANCESTOR;
      event->crossing.time = GDK_CURRENT_TIME;
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(target));
      event->button.button = 1;
      event->button.x = 5;
      event->button.y = 5;
      event->button.time = GDK_CURRENT_TIME;
    }
    gdk_event_set_device(event, pointer);
    gdk_event_put(event);
    gdk_event_free(event);
  }
}

TEST_F(GtkWindowTest, SearchIsDrawnWhileItRunsAndTakesNoOtherClick) {
  // The simulated tablet is not a configured one: the search runs its 20 attempts and pauses.
  FrontEndOptions options = Options(true);
  options.simulate.identityGiven = true;
  options.simulate.normalVid = 0x1111;
  options.simulate.normalPid = 0x2222;
  options.simulate.normalMi = -1;
  options.simulate.bootVid = 0x1111;
  options.simulate.bootPid = 0x2223;
  GtkRig rig(options);
  ASSERT_TRUE(rig.ready) << rig.error;
  GtkDialogWindow& window = rig.window;
  CVarnBootLoaderDlg& dialog = rig.dialog;

  bool inHandler = false;
  DrawLog log;
  log.inHandler = &inHandler;
  g_signal_connect_after(window.Widget(ctl::kStatus), "draw", G_CALLBACK(&DrawLog::Status), &log);
  g_signal_connect_after(window.Widget(ctl::kOneKeyUpdate), "draw", G_CALLBACK(&DrawLog::Button),
                         &log);

  int step = 0;
  bool helpClickedDuringSearch = false;
  bool helpOpenedAfterwards = false;
  std::string statusAfterSearch;
  Driver driver(window, [&] {
    if (!gtk_widget_get_mapped(window.Toplevel()))
      return false;
    if (step++ == 0) {
      inHandler = true;
      gtk_button_clicked(GTK_BUTTON(window.Widget(ctl::kOneKeyUpdate)));  // returns after it
      inHandler = false;
      statusAfterSearch = LabelText(window.Widget(ctl::kStatus));
      // The same click once the handler has returned does reach the window.
      ClickOnScreen(window.Widget(ctl::kHelp));
    }
    return true;
  });
  // Clicks Help while the handler waits between attempts (only the reader's ticks run then).
  Driver clicker(window, [&] {
    if (!inHandler || log.statusTexts.empty())
      return false;
    helpClickedDuringSearch = true;
    ClickOnScreen(window.Widget(ctl::kHelp));
    return true;
  });
  Driver helpReader(window, [&] {
    GtkWidget* help = FindToplevel("help-131", G_TYPE_NONE);
    if (!help)
      return false;
    helpOpenedAfterwards = !inHandler;
    gtk_dialog_response(GTK_DIALOG(help), GTK_RESPONSE_DELETE_EVENT);
    gtk_window_close(GTK_WINDOW(window.Toplevel()));
    return true;
  });
  window.Run(dialog);

  EXPECT_FALSE(driver.TimedOut());
  EXPECT_FALSE(helpReader.TimedOut());
  EXPECT_EQ(statusAfterSearch, text::kNotSupported);
  // While the handler ran, its texts were drawn and the button was drawn greyed out.
  EXPECT_NE(std::find(log.statusTexts.begin(), log.statusTexts.end(), text::kFindDevice),
            log.statusTexts.end());
  EXPECT_TRUE(log.buttonDrawnGreyed);
  // A click meanwhile was not handed to the window; the one afterwards was.
  EXPECT_TRUE(helpClickedDuringSearch);
  EXPECT_TRUE(helpOpenedAfterwards);
}

TEST_F(GtkWindowTest, TabletThatCannotBeOpenedIsNamedInOneMessageBox) {
  GtkRig rig(Options(false));
  ASSERT_TRUE(rig.ready) << rig.error;
  GtkDialogWindow& window = rig.window;
  CVarnBootLoaderDlg& dialog = rig.dialog;
  dialog.SetSleep([](unsigned) {});
  // The backend reports a node it found but was denied once the search has used it.
  bool searched = false;
  window.SetDeniedDeviceSource([&]() -> std::set<std::string> {
    if (!searched)
      return {};
    return {"/dev/hidraw7"};
  });

  int presses = 0;
  std::vector<std::string> boxes;
  std::string statusShown;
  Driver driver(window, [&] {
    if (!gtk_widget_get_mapped(window.Toplevel()))
      return false;
    if (presses < 2) {
      ++presses;
      searched = true;
      gtk_button_clicked(GTK_BUTTON(window.Widget(ctl::kOneKeyUpdate)));
      return false;
    }
    statusShown = LabelText(window.Widget(ctl::kStatus));
    gtk_window_close(GTK_WINDOW(window.Toplevel()));
    return true;
  });
  Driver boxReader(window, [&] {
    GtkWidget* box = FindToplevel(nullptr, GTK_TYPE_MESSAGE_DIALOG);
    if (box) {
      gchar* text = nullptr;
      g_object_get(box, "text", &text, nullptr);
      boxes.push_back(text ? text : "");
      g_free(text);
      gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    }
    return false;
  });
  window.Run(dialog);

  EXPECT_FALSE(driver.TimedOut());
  EXPECT_EQ(presses, 2);
  ASSERT_EQ(boxes.size(), 1u) << "one box for the node, not one per press";
  EXPECT_NE(boxes[0].find("/dev/hidraw7"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("70-varn-bootloader.rules"), std::string::npos) << boxes[0];
  EXPECT_EQ(statusShown, text::kNotSupported);  // the status line keeps its own text
}
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under xvfb-run\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
