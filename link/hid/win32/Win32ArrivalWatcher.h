#pragma once
// Arrivals and removals of HID interfaces on Windows, independent of the program's own window:
// a hidden message-only Unicode window on a thread of its own, registered for the HID
// interface class,
// calls every watch on each DBT_DEVICEARRIVAL of a device interface, and hands each
// DBT_DEVICEREMOVECOMPLETE of one to every removal target as a device broadcast with the
// interface's path, as a window with a handle of its own receives it (the console program's
// window layer has none).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

class IWindowTarget;

namespace win32hid {

class Win32ArrivalWatcher {
 public:
  explicit Win32ArrivalWatcher(const GUID& interfaceClass);
  ~Win32ArrivalWatcher();  // closes the window and joins its thread
  Win32ArrivalWatcher(const Win32ArrivalWatcher&) = delete;
  Win32ArrivalWatcher& operator=(const Win32ArrivalWatcher&) = delete;

  // The window and its thread start with the first watch. `onArrival` runs on that thread
  // until Remove(id) has returned. 0 when the window or its registration failed.
  uint64_t Add(std::function<void()> onArrival);
  void Remove(uint64_t id);
  // A removal target: `target` gets PostDeviceBroadcast(DBT_DEVICEREMOVECOMPLETE,
  // DBT_DEVTYP_DEVICEINTERFACE, path) from the window's thread until RemoveTarget(id) has
  // returned. 0 when the window or its registration failed.
  uint64_t AddTarget(IWindowTarget* target);
  void RemoveTarget(uint64_t id);
  // The hidden window (null before the first watch or on failure).
  HWND Window() const;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  bool StartLocked();
  bool EnsureStartedLocked();
  void Run();
  void OnArrival();
  void OnRemoval(const std::string& path);

  GUID m_class;
  mutable std::mutex m_mutex;  // guards everything below
  std::map<uint64_t, std::function<void()>> m_watches;
  std::map<uint64_t, IWindowTarget*> m_targets;
  uint64_t m_nextId = 1;
  bool m_started = false;
  bool m_failed = false;
  HWND m_window = nullptr;
  std::thread m_thread;
};

}  // namespace win32hid
