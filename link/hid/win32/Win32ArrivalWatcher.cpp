#include "link/hid/win32/Win32ArrivalWatcher.h"

#include <condition_variable>
#include <cstddef>

#include "link/WindowTarget.h"

// After the project's headers: <dbt.h> defines the broadcast names as macros.
#include <dbt.h>

namespace win32hid {
namespace {
constexpr char kClassName[] = "VarnBootLoaderHidArrivals";

// The interface path of a device-interface broadcast: the name ends at its NUL or at the end
// of the record (dbcc_size), whichever comes first. The window is an ANSI one, so the system
// gives the name in narrow characters.
std::string InterfaceName(const DEV_BROADCAST_HDR* header) {
  const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header);
  const size_t offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
  if (record->dbcc_size <= offset) {
    return std::string();
  }
  const size_t room = record->dbcc_size - offset;
  size_t length = 0;
  while (length < room && record->dbcc_name[length] != '\0') {
    ++length;
  }
  return std::string(record->dbcc_name, length);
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
    PostMessageA(window, WM_CLOSE, 0, 0);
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
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &Win32ArrivalWatcher::WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);  // fails harmlessly when an earlier watcher registered it
    HWND created = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   windowClass.hInstance, this);
    HDEVNOTIFY registration = nullptr;
    if (created != nullptr) {
      DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
      filter.dbcc_size = sizeof filter;
      filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
      filter.dbcc_classguid = m_class;
      registration = RegisterDeviceNotificationA(created, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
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
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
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
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32ArrivalWatcher*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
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
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace win32hid
