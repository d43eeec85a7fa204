#pragma once
// A recording window for the dialog's tests: presses buttons, reads controls, records every
// status text, message box, progress message and window call in order, and pumps posted
// messages and timer ticks on the test's thread.
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/frontend/QueuedWindow.h"

class FakeWindow final : public QueuedWindow {
 public:
  struct ProgressMessage {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
  };

  FakeWindow() { SetTimersAutomatic(false); }

  // Clicks a button as a user would: nothing happens when it is disabled. The handler runs
  // before this returns.
  bool Press(int id);

  std::vector<std::string> statuses;  // every text written to 1007, in order
  std::vector<std::string> messageBoxes;
  std::vector<std::string> events;  // window calls in order, e.g. "SetTitle:..."
  std::vector<ProgressMessage> progress;
  std::vector<std::string> helpTexts;
  int postCloseCount = 0;

  std::string Status() const { return GetItemText(ctl::kStatus); }

  // How many messages `message` with `wParam` the link has posted so far (any thread). Once the
  // count is seen, the message waits in the queue: PumpPending hands it to the dialog.
  size_t Posted(uint32_t message, uintptr_t wParam) const;
  void PostWindowMessage(uint32_t message, uintptr_t wParam, const uint8_t* data,
                         size_t size) override;

  void SetItemText(int id, const std::string& text) override;
  void EnableItem(int id, bool enable) override;
  void MoveItem(int id, int x, int y, int width, int height) override;
  void SetTitle(const std::string& title) override;
  void MoveWindow(int x, int y, int width, int height) override;
  void SetIcons() override;
  void StartTimer(unsigned id, unsigned periodMs) override;
  void PostClose() override;
  void EndDialog(int result) override;

 private:
  mutable std::mutex m_postedMutex;
  std::vector<std::pair<uint32_t, uintptr_t>> m_posted;  // guarded by m_postedMutex

  void OnProgressMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void OnMessageBox(const std::string& text) override;
  void OnHelpDialog(const std::string& usageText) override;
};
