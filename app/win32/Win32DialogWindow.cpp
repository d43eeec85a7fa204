#include "app/win32/Win32DialogWindow.h"

#include <cstring>

#include "app/dialog/AboutDlg.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "app/win32/AppResources.h"
#include "app/win32/KeyFilterHook.h"
#include "app/win32/ProgressBarTheme.h"
#include "app/win32/Win32HelpDialog.h"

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

// The executable's file name without folder and extension: the message boxes' caption.
std::string ProgramName() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string name(path, length < MAX_PATH ? length : 0);
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos)
    name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0)
    name.erase(dot);
  return name;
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

Win32DialogWindow::Win32DialogWindow(void* instance) : m_instance(instance) {}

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
    case WM_TIMER:
      // The dialog lays out or ticks; the default handling follows as well.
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
  SetDlgItemTextA(hwnd, id, text.c_str());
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
  const int length = GetWindowTextLengthA(item);
  std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
  GetWindowTextA(item, text.data(), length + 1);
  return text.data();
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
  ::MoveWindow(GetDlgItem(AsHwnd(NativeHandle()), id), x, y, width, height, TRUE);
}

void Win32DialogWindow::SetTitle(const std::string& title) {
  SetWindowTextA(AsHwnd(NativeHandle()), title.c_str());
}

void Win32DialogWindow::MoveWindow(int x, int y, int width, int height) {
  // The system sends WM_SIZE, which lays the controls out through the dialog's OnSize.
  ::MoveWindow(AsHwnd(NativeHandle()), x, y, width, height, TRUE);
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
  MessageBoxA(AsHwnd(NativeHandle()), text.c_str(), ProgramName().c_str(), MB_OK | MB_ICONWARNING);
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
