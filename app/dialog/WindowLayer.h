#pragma once
// The few things the dialog's logic asks of a window. Implemented on Win32, on GTK 3, for the
// console program, and by a recording fake in the tests. Ids, message numbers, texts, sizes and
// colours are the same on every layer.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "app/dialog/DeviceArrivals.h"
#include "link/WindowTarget.h"

namespace ctl {
constexpr int kProgress = 1000;
constexpr int kCheck = 1001;
constexpr int kLoadHex = 1002;
constexpr int kHexEdit = 1003;
constexpr int kUpdate = 1004;
constexpr int kStatus = 1007;
constexpr int kOneKeyUpdate = 1010;
constexpr int kVersion = 1011;
constexpr int kHelp = 1012;
}  // namespace ctl

namespace wm {
constexpr uint32_t kSize = 0x0005;
constexpr uint32_t kClose = 0x0010;
constexpr uint32_t kKeyDown = 0x0100;
constexpr uint32_t kCommand = 0x0111;
constexpr uint32_t kTimer = 0x0113;
constexpr uint32_t kDeviceChange = 0x0219;
constexpr uint32_t kBnClicked = 0;  // notification code in the high word of a command
constexpr uint32_t kVkReturn = 0x0D;
constexpr uint32_t kVkEscape = 0x1B;
}  // namespace wm

// Progress bar messages.
constexpr uint32_t PBM_SETRANGE = 0x0401;
constexpr uint32_t PBM_SETPOS = 0x0402;
constexpr uint32_t PBM_SETBARCOLOR = 0x0409;

constexpr unsigned kProgressTimerId = 2;
constexpr unsigned kProgressTimerMs = 300;

// What a device broadcast carries that the dialog reads (the header's device type and the
// narrow interface name of a device-interface broadcast).
struct DeviceBroadcastInfo {
  uint32_t deviceType;
  const char* name;
};

class AboutDlg;

class IDialogWindow : public IWindowTarget {
 public:
  virtual void SetItemText(int id, const std::string& text) = 0;
  virtual std::string GetItemText(int id) const = 0;
  virtual void EnableItem(int id, bool enable) = 0;
  virtual bool IsItemEnabled(int id) const = 0;
  // The control exists and has a window (false while the dialog is being created).
  virtual bool HasItem(int id) const = 0;
  virtual void MoveItem(int id, int x, int y, int width, int height) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  // Moves and sizes the outer window; the layer then calls the dialog's OnSize with the new
  // client size, as WM_SIZE does.
  virtual void MoveWindow(int x, int y, int width, int height) = 0;
  // Sets the application icon (resource 128) as the big and then the small window icon.
  virtual void SetIcons() = 0;
  // Starts or re-arms timer `id`; its ticks reach the dialog's OnTimer on the window's thread.
  virtual void StartTimer(unsigned id, unsigned periodMs) = 0;
  // Sends a message to a control; used for the progress bar's PBM_ messages.
  virtual intptr_t SendItemMessage(int id, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  // A modal message box with an OK button and the warning icon, captioned with the program name.
  virtual void ShowMessageBox(const std::string& text) = 0;
  // Posts WM_CLOSE to the window.
  virtual void PostClose() = 0;
  // Ends the modal run of the dialog.
  virtual void EndDialog(int result) = 0;
  // Runs the help dialog (template 131) modally; the layer calls dialog.OnInitDialog(window)
  // with the help window, whose control 1007 then holds the usage text.
  virtual void RunHelpDialog(AboutDlg& dialog) = 0;
  // A pause inside a button handler (between connection attempts). A layer may draw what the
  // handler has changed meanwhile, but hands no input and no posted message to the dialog.
  virtual void Wait(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  // The pause between connection attempts: as Wait, but it may end as soon as the arrival
  // count differs from `seen`. Returns the milliseconds of the pause left then (0: all of it
  // was waited). Layers that draw during Wait keep their whole pause.
  virtual unsigned WaitForArrival(unsigned ms, DeviceArrivals& arrivals, uint64_t seen) {
    const auto start = std::chrono::steady_clock::now();
    const auto length = std::chrono::milliseconds(ms);
    if (!arrivals.WaitBeyond(seen, start + length))
      return 0;
    const auto waited = std::chrono::steady_clock::now() - start;
    return static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::milliseconds>(length - waited).count());
  }
};
