#include "link/hid/win32/Win32ArrivalWatcher.h"

#include <condition_variable>
#include <cstddef>

#include "link/WindowTarget.h"

// After the project's headers: <dbt.h> defines the broadcast names as macros.
#include <dbt.h>

namespace win32hid {
namespace {
constexpr wchar_t kClassName[] = L"VarnBootLoaderHidArrivals";

// The interface path of a device-interface broadcast: the name ends at its NUL or at the end
// of the record (dbcc_size), whichever comes first. The window is a Unicode one and registers
// with RegisterDeviceNotificationW, so the name comes in wide characters; it is handed on in
// the ANSI code page, as SetupAPI's ANSI calls give the paths the port keeps. (An ANSI window
// is no help: wine 8 registers it as a Unicode one and sends it the wide name unconverted.)
std::string InterfaceName(const DEV_BROADCAST_HDR* header) {
  const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
  const size_t offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  if (record->dbcc_size <= offset) {
    return std::string();
  }
  const size_t room = (record->dbcc_size - offset) / sizeof(wchar_t);
  size_t length = 0;
  while (length < room && record->dbcc_name[length] != L'\0') {
    ++length;
  }
  if (length == 0) {
    return std::string();
  }
  const int wide = static_cast<int>(length);
  const int size =
      WideCharToMultiByte(CP_ACP, 0, record->dbcc_name, wide, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    return std::string();
  }
  std::string name(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, record->dbcc_name, wide, &name[0], size, nullptr, nullptr);
  return name;
}
}  // namespace

Win32ArrivalWatcher::Win32ArrivalWatcher(const GUID& interfaceClass) : m_class(interfaceClass) {}

Win32ArrivalWatcher::~Win32ArrivalWatcher() {
  HWND window = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    window = m_window;
  }
  if (window != nullptr) {
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

bool Win32ArrivalWatcher::EnsureStartedLocked() {
  if (!m_started && !m_failed) {
    m_failed = !StartLocked();
    m_started = !m_failed;
  }
  return m_started;
}

uint64_t Win32ArrivalWatcher::Add(std::function<void()> onArrival) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!EnsureStartedLocked()) {
    return 0;
  }
  const uint64_t id = m_nextId++;
  m_watches[id] = std::move(onArrival);
  return id;
}

void Win32ArrivalWatcher::Remove(uint64_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_watches.erase(id);
}

uint64_t Win32ArrivalWatcher::AddTarget(IWindowTarget* target) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (target == nullptr || !EnsureStartedLocked()) {
    return 0;
  }
  const uint64_t id = m_nextId++;
  m_targets[id] = target;
  return id;
}

void Win32ArrivalWatcher::RemoveTarget(uint64_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_targets.erase(id);
}

HWND Win32ArrivalWatcher::Window() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_window;
}

bool Win32ArrivalWatcher::StartLocked() {
  // The window belongs to the thread that creates it: the thread creates it and reports back.
  std::mutex startMutex;
  std::condition_variable started;
  bool done = false;
  HWND window = nullptr;
  m_thread = std::thread([&, this] {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = &Win32ArrivalWatcher::WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassW(&windowClass);  // fails harmlessly when an earlier watcher registered it
    HWND created = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   windowClass.hInstance, this);
    HDEVNOTIFY registration = nullptr;
    if (created != nullptr) {
      DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      filter.dbcc_classguid = m_class;
      registration = RegisterDeviceNotificationW(created, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
      if (registration == nullptr) {
        DestroyWindow(created);
        created = nullptr;
      }
    }
    {
      std::lock_guard<std::mutex> startLock(startMutex);
      window = created;
      done = true;
    }
    started.notify_all();
    if (created == nullptr) {
      return;
    }
    Run();
    UnregisterDeviceNotification(registration);
  });
  std::unique_lock<std::mutex> startLock(startMutex);
  started.wait(startLock, [&] { return done; });
  if (window == nullptr) {
    startLock.unlock();
    m_thread.join();
    return false;
  }
  m_window = window;
  return true;
}

void Win32ArrivalWatcher::Run() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void Win32ArrivalWatcher::OnArrival() {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& entry : m_watches) {
    entry.second();
  }
}

void Win32ArrivalWatcher::OnRemoval(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& entry : m_targets) {
    entry.second->PostDeviceBroadcast(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, path);
  }
}

LRESULT CALLBACK Win32ArrivalWatcher::WindowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                 LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32ArrivalWatcher*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_DEVICECHANGE: {
      const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
      if (self == nullptr || header == nullptr ||
          header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        return TRUE;
      }
      if (wParam == DBT_DEVICEARRIVAL) {
        self->OnArrival();
      } else if (wParam == DBT_DEVICEREMOVECOMPLETE) {
        self->OnRemoval(InterfaceName(header));
      }
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace win32hid
