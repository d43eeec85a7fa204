#pragma once
// Starts a program of the build (next to the test program), finds its windows, reads their
// controls, and saves pictures of them: the test driver of the real Win32 windows.
#include <windows.h>

#include <string>
#include <vector>

class GuiProcess {
 public:
  // Starts `program` (a file name in the test program's folder) with `arguments`, in that folder.
  GuiProcess(const std::string& program, const std::string& arguments);
  ~GuiProcess();  // closes the program's windows; ends it only if it does not go by itself
  GuiProcess(const GuiProcess&) = delete;
  GuiProcess& operator=(const GuiProcess&) = delete;

  bool Started() const { return m_process.hProcess != nullptr; }
  // The first visible top-level window of the program with this caption (class may be null),
  // waiting up to `timeoutMs`; null when none appears.
  HWND WaitForWindow(const char* className, const std::string& caption, DWORD timeoutMs) const;
  // Waits for the program to end; its exit code, or -1 when it is still running.
  int WaitForExit(DWORD timeoutMs);
  bool Running() const;

  static std::string ItemText(HWND dialog, int id);
  static std::string WindowText(HWND window);
  // The control's rectangle in its parent's client coordinates.
  static RECT ItemRect(HWND dialog, int id);
  // Texts of all child windows.
  static std::vector<std::string> ChildTexts(HWND window);
  // The pixels of a window as it draws itself (frame and controls included), whatever lies
  // over it on the screen: it paints into the picture on request.
  struct Picture {
    int width = 0;
    int height = 0;
    std::vector<BYTE> bgr;  // 24-bit rows, top row first, each padded to 4 bytes
    // The colour at (x, y) as a COLORREF (0x00BBGGRR); 0xFFFFFFFF outside the picture.
    COLORREF At(int x, int y) const;
  };
  static Picture Capture(HWND window);
  // The two steps of Capture: the window goes above every other one (and paints there), then
  // its pixels are read from the screen. Reading does not wait for the window's thread.
  static void BringToTop(HWND window);
  static Picture ReadScreen(HWND window);
  // Saves Capture(window) as a 24-bit BMP in $VBL_SCREENSHOT_DIR, if that is set.
  static void SaveScreenshot(HWND window, const std::string& name);

 private:
  PROCESS_INFORMATION m_process = {};
};
