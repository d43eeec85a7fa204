#pragma once
// A window layer base for systems without a Win32 message loop (console, GTK, tests): a
// thread-safe queue of posted messages with copies of their data, timers, a model of the
// controls' state, and a pump that hands everything to the dialog on the owning thread.
//
// Any thread may post (PostWindowMessage, PostDeviceBroadcast, PostButtonClick, PostKeyDown).
// Only the owning thread pumps and touches the dialog. Layers that draw something override the
// On...Changed hooks, which run on the owning thread after the model has changed.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/dialog/WindowLayer.h"

class CVarnBootLoaderDlg;

class QueuedWindow : public IDialogWindow {
 public:
  // Copies of posted data are at least this long, zero-filled, so a handler that reads a
  // fixed number of bytes never reads past the copy.
  static constexpr size_t kMinDataCopy = 64;
  static constexpr int kIdOk = 1;
  static constexpr int kIdCancel = 2;

  QueuedWindow();
  ~QueuedWindow() override;
  QueuedWindow(const QueuedWindow&) = delete;
  QueuedWindow& operator=(const QueuedWindow&) = delete;

  // The dialog that receives the messages; null detaches it (messages are then dropped).
  void SetDialog(CVarnBootLoaderDlg* dialog);
  // Called (from the posting thread) whenever something is queued, so that an event loop can
  // schedule a pump on the owning thread.
  void SetWakeup(std::function<void()> wakeup);

  // IWindowTarget: any thread.
  void PostWindowMessage(uint32_t message, uintptr_t wParam, const uint8_t* data,
                         size_t size) override;
  void PostDeviceBroadcast(uint32_t eventType, uint32_t deviceType,
                           const std::string& path) override;
  // A button press (WM_COMMAND, BN_CLICKED) and a key press (WM_KEYDOWN); any thread.
  void PostButtonClick(int id);
  void PostKeyDown(uint32_t virtualKey);

  // The owning thread. Dispatches one queued message; false when the queue was empty.
  bool PumpOnce();
  // Dispatches every message queued now and every timer that is due.
  size_t PumpPending();
  // Pumps (and waits for posts and timer ticks) until `done` returns true, the dialog has
  // ended, or `timeout` has passed. Returns done().
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Delivers one tick of timer `id` now.
  void FireTimer(unsigned id);
  // Whether started timers tick by themselves in PumpPending/RunUntil (default on).
  void SetTimersAutomatic(bool automatic);
  bool TimerStarted(unsigned id) const;

  bool Ended() const;
  int EndResult() const;

  // The control model.
  struct ControlState {
    bool exists = true;
    bool enabled = true;
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
  };
  ControlState Control(int id) const;
  // Lets a test take a control away (as during the dialog's creation).
  void SetItemExists(int id, bool exists);
  std::string Title() const;
  uint32_t ProgressColour() const;
  int ProgressMax() const;  // the range's upper end
  int ProgressPos() const;

  // IDialogWindow
  void SetItemText(int id, const std::string& text) override;
  std::string GetItemText(int id) const override;
  void EnableItem(int id, bool enable) override;
  bool IsItemEnabled(int id) const override;
  bool HasItem(int id) const override;
  void MoveItem(int id, int x, int y, int width, int height) override;
  void SetTitle(const std::string& title) override;
  void MoveWindow(int x, int y, int width, int height) override;
  void SetIcons() override;
  void StartTimer(unsigned id, unsigned periodMs) override;
  intptr_t SendItemMessage(int id, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void ShowMessageBox(const std::string& text) override;
  void PostClose() override;
  void EndDialog(int result) override;
  void RunHelpDialog(AboutDlg& dialog) override;

 protected:
  virtual void OnItemTextChanged(int /*id*/, const std::string& /*text*/) {}
  virtual void OnItemEnabledChanged(int /*id*/, bool /*enabled*/) {}
  virtual void OnTitleChanged(const std::string& /*title*/) {}
  virtual void OnProgressMessage(uint32_t /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/) {}
  virtual void OnMessageBox(const std::string& /*text*/) {}
  // The help dialog's usage text, once its OnInitDialog has run.
  virtual void OnHelpDialog(const std::string& /*usageText*/) {}
  virtual void OnDialogEnded(int /*result*/) {}
  // The client size of an outer window size: the frame of a Windows 10 dialog at 96 dpi.
  virtual void ClientSizeFor(int width, int height, int* cx, int* cy) const;
  // Hands one message to the dialog (owning thread).
  intptr_t Dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam);

 private:
  struct Posted {
    uint32_t message;
    uintptr_t wParam;
    std::vector<uint8_t> data;  // message data copy, or the broadcast's path
    uint32_t deviceType;        // broadcasts only
    bool hasData;
  };
  struct Timer {
    unsigned periodMs;
    std::chrono::steady_clock::time_point due;
  };

  void Enqueue(Posted posted);
  void DispatchPosted(Posted& posted);
  size_t FireDueTimers();

  CVarnBootLoaderDlg* m_dialog = nullptr;
  std::function<void()> m_wakeup;

  mutable std::mutex m_queueMutex;  // guards m_queue and m_wakeup
  std::condition_variable m_queueChanged;
  std::deque<Posted> m_queue;

  mutable std::mutex m_modelMutex;  // guards everything below
  std::map<int, ControlState> m_controls;
  std::map<unsigned, Timer> m_timers;
  bool m_timersAutomatic = true;
  std::string m_title;
  uint32_t m_progressColour = 0;
  int m_progressMax = 100;
  int m_progressPos = 0;
  bool m_ended = false;
  int m_endResult = 0;
};
