#include "app/win32/Win32DialogWindow.h"

#include <cstring>

#include "app/dialog/AboutDlg.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "app/win32/AppResources.h"
#include "app/win32/KeyFilterHook.h"
#include "app/win32/ProgressBarTheme.h"
#include "app/win32/Win32HelpDialog.h"
#include "base/WideTextWin32.h"

// After the project's headers: <commctrl.h> and <dbt.h> define as macros names that the
// window layer's headers declare as constants.
#include <windows.h>

#include <commctrl.h>
#include <dbt.h>

namespace {
// A device broadcast queued by PostDeviceBroadcast, delivered as WM_DEVICECHANGE would be.
constexpr UINT kPostedBroadcast = WM_APP + 1;

// The window object of the main dialog being created: the dialog procedure learns it here for
// the messages that come before WM_INITDIALOG.
thread_local Win32DialogWindow* t_creating = nullptr;

HWND AsHwnd(void* handle) {
  return static_cast<HWND>(handle);
}

// The program's narrow texts are code page 936 bytes; the wide functions show them on a
// system of any ANSI code page.
std::wstring Wide(const std::string& text) {
  return widetext::Widen(text, widetext::kCodePage936);
}

// The executable's file name without folder and extension: the message boxes' caption.
std::wstring ProgramName() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path, length < MAX_PATH ? length : 0);
  const size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos)
    name.erase(0, slash + 1);
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0)
    name.erase(dot);
  return name;
}

// The screen's DPI, which the DPI-aware process sees unscaled.
int ScreenDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr)
    ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// The outer size less the client size of a window of this style at `dpi`.
SIZE FrameAtDpi(HWND hwnd, int dpi, const SIZE& frameNow, int dpiNow) {
  using AdjustForDpiFn =
      BOOL(WINAPI*)(RECT * rect, DWORD style, BOOL menu, DWORD exStyle, UINT dpi);
  // Bound at run time: Windows 10 (1607) and later. GetProcAddress returns a generic
  // procedure; the cast to the real signature goes through an object pointer.
  const HMODULE user = GetModuleHandleW(L"user32.dll");
  const auto adjust = reinterpret_cast<AdjustForDpiFn>(reinterpret_cast<void*>(
      user != nullptr ? GetProcAddress(user, "AdjustWindowRectExForDpi") : nullptr));
  RECT rect = {0, 0, 0, 0};
  if (adjust != nullptr &&
      adjust(&rect, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
             static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), static_cast<UINT>(dpi))) {
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
  }
  // Earlier systems: the frame of now, scaled back.
  return SIZE{MulDiv(frameNow.cx, dpi, dpiNow), MulDiv(frameNow.cy, dpi, dpiNow)};
}

INT_PTR CALLBACK MainDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* window = reinterpret_cast<Win32DialogWindow*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  if (window == nullptr) {
    window = t_creating;
    if (window == nullptr)
      return FALSE;
    SetWindowLongPtrA(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(window));
  }
  return static_cast<INT_PTR>(
      window->HandleMessage(hwnd, message, wParam, static_cast<intptr_t>(lParam)));
}
}  // namespace

Win32DialogWindow::Win32DialogWindow(void* instance) : m_instance(instance), m_dpi(ScreenDpi()) {}

Win32DialogWindow::~Win32DialogWindow() = default;

intptr_t Win32DialogWindow::RunModal(CVarnBootLoaderDlg& dialog) {
  m_dialog = &dialog;
  // Esc and Enter reach the dialog's PreTranslateMessage first, in the main window and its
  // controls only; the help dialog and message boxes keep the default keys.
  KeyFilterHook keys([this](const MSG& msg) {
    const HWND main = AsHwnd(NativeHandle());
    if (m_dialog == nullptr || main == nullptr || (msg.hwnd != main && !IsChild(main, msg.hwnd))) {
      return false;
    }
    return m_dialog->PreTranslateMessage(msg.message, msg.wParam);
  });
  t_creating = this;
  const INT_PTR result =
      DialogBoxParamA(static_cast<HINSTANCE>(m_instance),
                      MAKEINTRESOURCEA(IDD_VARNBOOTLOADER_DIALOG), nullptr, &MainDialogProc, 0);
  t_creating = nullptr;
  m_dialog = nullptr;
  return result;
}

intptr_t Win32DialogWindow::HandleMessage(void* handle, uint32_t message, uintptr_t wParam,
                                          intptr_t lParam) {
  const HWND hwnd = AsHwnd(handle);
  switch (message) {
    case WM_INITDIALOG: {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hwnd = hwnd;
      }
      t_creating = nullptr;
      // The bar's light yellow shows only without the visual style the manifest gives the
      // other controls.
      RemoveVisualStyle(GetDlgItem(hwnd, ctl::kProgress));
      return m_dialog->OnInitDialog() != 0 ? TRUE : FALSE;
    }
    case WM_PAINT:
      return IsIconic(hwnd) ? PaintIconic() : FALSE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<intptr_t>(m_icon);  // returned as is, not through DWLP_MSGRESULT
    case WM_DEVICECHANGE: {
      DeviceBroadcastInfo info{0, nullptr};
      const DeviceBroadcastInfo* data = nullptr;
      if (lParam != 0) {
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        info.deviceType = header->dbch_devicetype;
        if (header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
          info.name = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(lParam)->dbcc_name;
        }
        data = &info;
      }
      const int handled = m_dialog->OnDeviceChange(static_cast<uint32_t>(wParam), data);
      SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, handled);
      return TRUE;
    }
    case kPostedBroadcast: {
      Posted posted;
      if (!TakePosted(&posted))
        return TRUE;
      const DeviceBroadcastInfo info{posted.deviceType,
                                     reinterpret_cast<const char*>(posted.data.data())};
      m_dialog->OnDeviceChange(static_cast<uint32_t>(posted.wParam), &info);
      return TRUE;
    }
    case WM_BOOT_RESPONSE:
    case WM_BOOT_NO_RESPONSE: {
      Posted posted;
      if (!TakePosted(&posted))
        return TRUE;
      const intptr_t data =
          posted.data.empty() ? 0 : reinterpret_cast<intptr_t>(posted.data.data());
      intptr_t result = 0;
      m_dialog->OnWindowMessage(message, posted.wParam, data, &result);
      SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
      return TRUE;
    }
    case WM_SIZE:
      // The dialog lays out in pixels of 96 DPI; the controls it moves are scaled back.
      m_dialog->OnWindowMessage(
          message, wParam, MAKELPARAM(Unscaled(LOWORD(lParam)), Unscaled(HIWORD(lParam))), nullptr);
      return FALSE;
    case WM_TIMER:
      // The dialog ticks; the default handling follows as well.
      m_dialog->OnWindowMessage(message, wParam, lParam, nullptr);
      return FALSE;
    case WM_COMMAND: {
      if (LOWORD(wParam) == IDCANCEL) {
        // Only the close box and the system menu get here: the Esc key is swallowed.
        ::EndDialog(hwnd, IDCANCEL);
        return TRUE;
      }
      const bool handled = m_dialog->OnWindowMessage(message, wParam, lParam, nullptr);
      if (handled && (LOWORD(wParam) == ctl::kOneKeyUpdate || LOWORD(wParam) == ctl::kCheck))
        DropInputOfHandler();
      return handled ? TRUE : FALSE;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_hwnd = nullptr;
      m_posted.clear();
      return FALSE;
    }
    default:
      return FALSE;
  }
}

intptr_t Win32DialogWindow::PaintIconic() {
  const HWND hwnd = AsHwnd(NativeHandle());
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd, &paint);
  SendMessageA(hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const int iconWidth = GetSystemMetrics(SM_CXICON);
  const int iconHeight = GetSystemMetrics(SM_CYICON);
  RECT client;
  GetClientRect(hwnd, &client);
  const int x = (client.right - client.left - iconWidth + 1) / 2;
  const int y = (client.bottom - client.top - iconHeight + 1) / 2;
  DrawIcon(dc, x, y, static_cast<HICON>(m_icon));
  EndPaint(hwnd, &paint);
  return TRUE;
}

void Win32DialogWindow::Enqueue(uint32_t windowMessage, Posted posted) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_hwnd == nullptr)
    return;  // no window (yet or any more): the message is dropped
  m_posted.push_back(std::move(posted));
  // Posted under the lock, so the window's queue and the FIFO keep the same order.
  if (!PostMessageA(AsHwnd(m_hwnd), windowMessage, m_posted.back().wParam, 0)) {
    m_posted.pop_back();
  }
}

bool Win32DialogWindow::TakePosted(Posted* posted) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_posted.empty())
    return false;
  *posted = std::move(m_posted.front());
  m_posted.pop_front();
  return true;
}

void Win32DialogWindow::PostWindowMessage(uint32_t message, uintptr_t wParam, const uint8_t* data,
                                          size_t size) {
  Posted posted{message, wParam, 0, {}};
  if (data != nullptr && size > 0) {
    posted.data.assign(data, data + size);
    if (posted.data.size() < kMinDataCopy)
      posted.data.resize(kMinDataCopy, 0);
  }
  Enqueue(message, std::move(posted));
}

void Win32DialogWindow::PostDeviceBroadcast(uint32_t eventType, uint32_t deviceType,
                                            const std::string& path) {
  Posted posted{kPostedBroadcast, eventType, deviceType, {}};
  posted.data.assign(path.begin(), path.end());
  posted.data.push_back('\0');
  Enqueue(kPostedBroadcast, std::move(posted));
}

void* Win32DialogWindow::NativeHandle() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_hwnd;
}

void Win32DialogWindow::SetItemText(int id, const std::string& text) {
  const HWND hwnd = AsHwnd(NativeHandle());
  SetDlgItemTextW(hwnd, id, Wide(text).c_str());
  if (id == ctl::kStatus) {
    // Drawn at once, with whatever else changed (the button greyed out): a handler that
    // searches for seconds would otherwise show nothing of it. Only painting is done here;
    // no other message reaches the dialog.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
}

void Win32DialogWindow::Wait(unsigned ms) {
  // A wait of the window's thread that takes up no message (no wake mask): on systems that
  // hand the window's drawing to the screen only while its thread waits, what the handler
  // has drawn shows during the pause.
  MsgWaitForMultipleObjectsEx(0, nullptr, ms, 0, 0);
}

unsigned Win32DialogWindow::WaitForArrival(unsigned ms, DeviceArrivals& arrivals, uint64_t seen) {
  const HANDLE arrived = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (arrived == nullptr) {
    Wait(ms);
    return 0;
  }
  arrivals.SetWaker([arrived] { SetEvent(arrived); });
  const ULONGLONG start = GetTickCount64();
  if (arrivals.Count() == seen) {
    // The same wait as Wait, which the arrival's event also ends.
    MsgWaitForMultipleObjectsEx(1, &arrived, ms, 0, 0);
  }
  arrivals.SetWaker(nullptr);
  CloseHandle(arrived);
  if (arrivals.Count() == seen)
    return 0;
  const ULONGLONG waited = GetTickCount64() - start;
  return waited < ms ? static_cast<unsigned>(ms - waited) : 0;
}

void Win32DialogWindow::DropInputOfHandler() {
  // Clicks and keys given while a search held the window were meant for a window that
  // looked busy; handled now, a second click would start a second search.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
  while (PeekMessageA(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
}

std::string Win32DialogWindow::GetItemText(int id) const {
  const HWND item = GetDlgItem(AsHwnd(NativeHandle()), id);
  if (item == nullptr)
    return std::string();
  const int length = GetWindowTextLengthW(item);
  std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(item, text.data(), length + 1);
  return widetext::Narrow(text.data(), widetext::kCodePage936);
}

void Win32DialogWindow::EnableItem(int id, bool enable) {
  EnableWindow(GetDlgItem(AsHwnd(NativeHandle()), id), enable ? TRUE : FALSE);
}

bool Win32DialogWindow::IsItemEnabled(int id) const {
  const HWND item = GetDlgItem(AsHwnd(NativeHandle()), id);
  return item != nullptr && IsWindowEnabled(item);
}

bool Win32DialogWindow::HasItem(int id) const {
  const HWND hwnd = AsHwnd(NativeHandle());
  return hwnd != nullptr && GetDlgItem(hwnd, id) != nullptr;
}

void Win32DialogWindow::MoveItem(int id, int x, int y, int width, int height) {
  ::MoveWindow(GetDlgItem(AsHwnd(NativeHandle()), id), Scaled(x), Scaled(y), Scaled(width),
               Scaled(height), TRUE);
}

void Win32DialogWindow::SetTitle(const std::string& title) {
  SetWindowTextW(AsHwnd(NativeHandle()), Wide(title).c_str());
}

void Win32DialogWindow::MoveWindow(int x, int y, int width, int height) {
  // The system sends WM_SIZE, which lays the controls out through the dialog's OnSize.
  const HWND hwnd = AsHwnd(NativeHandle());
  if (m_dpi == 96) {
    ::MoveWindow(hwnd, x, y, width, height, TRUE);
    return;
  }
  // The outer size is that of 96 DPI; the caption and frames grow with the DPI and the
  // dialog's font with them. So the client area that the size gives at 96 DPI is scaled,
  // and the window is made as large as that client area needs at this DPI.
  RECT outer;
  RECT client;
  GetWindowRect(hwnd, &outer);
  GetClientRect(hwnd, &client);
  const SIZE frameNow{(outer.right - outer.left) - client.right,
                      (outer.bottom - outer.top) - client.bottom};
  const SIZE frame96 = FrameAtDpi(hwnd, 96, frameNow, m_dpi);
  const int clientWidth = Scaled(width - frame96.cx);
  const int clientHeight = Scaled(height - frame96.cy);
  ::MoveWindow(hwnd, Scaled(x), Scaled(y), clientWidth + frameNow.cx, clientHeight + frameNow.cy,
               TRUE);
}

int Win32DialogWindow::Scaled(int pixels96) const {
  return m_dpi == 96 ? pixels96 : MulDiv(pixels96, m_dpi, 96);
}

int Win32DialogWindow::Unscaled(int pixels) const {
  return m_dpi == 96 ? pixels : MulDiv(pixels, 96, m_dpi);
}

void Win32DialogWindow::SetIcons() {
  if (m_icon == nullptr) {
    m_icon = LoadIconA(static_cast<HINSTANCE>(m_instance), MAKEINTRESOURCEA(IDR_MAINFRAME));
  }
  const HWND hwnd = AsHwnd(NativeHandle());
  SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
  SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
}

void Win32DialogWindow::StartTimer(unsigned id, unsigned periodMs) {
  SetTimer(AsHwnd(NativeHandle()), id, periodMs, nullptr);
}

intptr_t Win32DialogWindow::SendItemMessage(int id, uint32_t message, uintptr_t wParam,
                                            intptr_t lParam) {
  return static_cast<intptr_t>(
      SendDlgItemMessageA(AsHwnd(NativeHandle()), id, message, wParam, lParam));
}

void Win32DialogWindow::ShowMessageBox(const std::string& text) {
  MessageBoxW(AsHwnd(NativeHandle()), Wide(text).c_str(), ProgramName().c_str(),
              MB_OK | MB_ICONWARNING);
}

void Win32DialogWindow::PostClose() {
  PostMessageA(AsHwnd(NativeHandle()), WM_CLOSE, 0, 0);
}

void Win32DialogWindow::EndDialog(int result) {
  ::EndDialog(AsHwnd(NativeHandle()), result);
}

void Win32DialogWindow::RunHelpDialog(AboutDlg& dialog) {
  RunWin32HelpDialog(static_cast<HINSTANCE>(m_instance), AsHwnd(NativeHandle()), dialog);
}
