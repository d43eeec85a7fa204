#pragma once
// The window layer on plain Win32: the dialog's logic (CVarnBootLoaderDlg) runs in a modal
// dialog made from template 102; the help dialog from template 131. Messages posted by other
// threads carry a copy of their data through a FIFO, handed to the dialog as lParam. Texts
// go through the wide functions, converted from the program's code page 936.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/dialog/WindowLayer.h"

class CVarnBootLoaderDlg;

class Win32DialogWindow final : public IDialogWindow {
 public:
  // Copies of posted data are at least this long, zero-filled, so a handler that reads a
  // fixed number of bytes never reads past the copy.
  static constexpr size_t kMinDataCopy = 64;

  explicit Win32DialogWindow(void* instance);
  ~Win32DialogWindow() override;
  Win32DialogWindow(const Win32DialogWindow&) = delete;
  Win32DialogWindow& operator=(const Win32DialogWindow&) = delete;

  // Runs the main dialog (template 102) modally until it ends; returns its result.
  intptr_t RunModal(CVarnBootLoaderDlg& dialog);

  // IWindowTarget: any thread.
  void PostWindowMessage(uint32_t message, uintptr_t wParam, const uint8_t* data,
                         size_t size) override;
  void PostDeviceBroadcast(uint32_t eventType, uint32_t deviceType,
                           const std::string& path) override;
  void* NativeHandle() const override;

  // IDialogWindow: the window's thread.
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
  void Wait(unsigned ms) override;
  // As Wait, ending early at an arrival.
  unsigned WaitForArrival(unsigned ms, DeviceArrivals& arrivals, uint64_t seen) override;

  // The window procedure's work, called by the dialog procedure (window's thread).
  intptr_t HandleMessage(void* hwnd, uint32_t message, uintptr_t wParam, intptr_t lParam);

 private:
  struct Posted {
    uint32_t message;           // the dialog's message, or a device broadcast
    uintptr_t wParam;           // the event type for a broadcast
    uint32_t deviceType;        // broadcasts only
    std::vector<uint8_t> data;  // message data copy, or the broadcast's NUL-ended path
  };

  void Enqueue(uint32_t windowMessage, Posted posted);
  bool TakePosted(Posted* posted);
  intptr_t PaintIconic();
  // A length of the layout's 96-DPI pixels on this screen, and back.
  int Scaled(int pixels96) const;
  int Unscaled(int pixels) const;
  // Drops the clicks and keys queued while a button handler ran.
  void DropInputOfHandler();

  void* m_instance;
  // The screen's DPI: at 96 the layout's pixels are the screen's; at any other DPI the
  // layout is scaled by DPI/96, so that the grown caption and font leave every control whole.
  int m_dpi;
  void* m_icon = nullptr;
  CVarnBootLoaderDlg* m_dialog = nullptr;

  mutable std::mutex m_mutex;  // guards m_hwnd and m_posted
  void* m_hwnd = nullptr;
  std::deque<Posted> m_posted;
};
