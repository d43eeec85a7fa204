#pragma once
// The main window on GTK 3: the controls of dialog template 102 on a GtkFixed, laid out in
// pixels by the dialog's OnSize; posted messages from any thread are pumped on the GTK main
// loop (g_idle_add), timers tick through g_timeout_add, message boxes and the help dialog run
// modally. Esc and Enter reach the dialog's PreTranslateMessage before GTK sees them.
#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "app/frontend/QueuedWindow.h"

class CVarnBootLoaderDlg;

class GtkDialogWindow final : public QueuedWindow {
 public:
  // Call after gtk_init, on the GTK main thread. The window stays hidden until Run.
  GtkDialogWindow();
  ~GtkDialogWindow() override;

  // Runs `dialog` modally: OnInitDialog, then the main loop until the dialog has ended.
  // Returns the result given to EndDialog.
  int Run(CVarnBootLoaderDlg& dialog);

  GtkWidget* Toplevel() const { return m_window; }
  GtkWidget* Widget(int id) const;
  // The style sheet last applied to the progress bar's colour (empty before PBM_SETBARCOLOR).
  const std::string& BarCss() const { return m_barCss; }

  // IDialogWindow (the rest comes from QueuedWindow, which calls the hooks below).
  void MoveItem(int id, int x, int y, int width, int height) override;
  void MoveWindow(int x, int y, int width, int height) override;
  void StartTimer(unsigned id, unsigned periodMs) override;
  void SetIcons() override;
  // Draws what the handler has changed while it waits; input and posted messages wait.
  void Wait(unsigned ms) override;
  // As Wait, ending early at an arrival.
  unsigned WaitForArrival(unsigned ms, DeviceArrivals& arrivals, uint64_t seen) override;

  // Where the window learns of tablets that were found but may not be opened (device nodes);
  // after each message it handles, it names new ones in one message box.
  void SetDeniedDeviceSource(std::function<std::set<std::string>()> source);
  // The config.ini given on the command line (empty: none, the one beside the program is read);
  // a missing one is named in the message box.
  void SetGivenConfigPath(const std::string& path) { m_givenConfigPath = path; }

  static constexpr const char* kProgramName = "VarnBootLoader";

 protected:
  void OnItemTextChanged(int id, const std::string& text) override;
  void OnItemEnabledChanged(int id, bool enabled) override;
  void OnTitleChanged(const std::string& title) override;
  void OnProgressMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void OnMessageBox(const std::string& text) override;
  void OnHelpDialog(const std::string& usageText) override;
  void OnDialogEnded(int result) override;

 private:
  static gboolean PumpIdle(gpointer self);
  static gboolean TimerTick(gpointer data);
  static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void OnClicked(GtkButton* button, gpointer self);
  static void OnRealize(GtkWidget* widget, gpointer self);
  static void HoldInput(GdkEvent* event, gpointer self);
  static void PassEvent(GdkEvent* event, gpointer data);
  static gboolean WaitOver(gpointer flag);
  // The drawing pause of Wait; with `arrivals`, it also ends when their count leaves `seen`.
  void DrawingWait(unsigned ms, DeviceArrivals* arrivals, uint64_t seen);
  void AddControl(int id, GtkWidget* widget, int x, int y, int width, int height, bool visible);
  void FitClientToControls();
  void UpdateProgressBar();
  void ReportDeniedDevices();

  GtkWidget* m_window = nullptr;
  GtkWidget* m_fixed = nullptr;
  std::map<int, GtkWidget*> m_widgets;
  GtkCssProvider* m_barProvider = nullptr;
  std::string m_barCss;
  std::map<unsigned, guint> m_timerSources;
  struct TimerTag {
    GtkDialogWindow* window;
    unsigned id;
  };
  std::map<unsigned, TimerTag*> m_timerTags;
  std::atomic<bool> m_pumpScheduled{false};
  bool m_waiting = false;       // a handler waits: only drawing goes on
  bool m_pumpDeferred = false;  // a pump came due while a handler waited
  std::function<std::set<std::string>()> m_deniedSource;
  std::set<std::string> m_deniedShown;
  std::string m_givenConfigPath;
  GMainLoop* m_loop = nullptr;
  CVarnBootLoaderDlg* m_dialog = nullptr;
};
