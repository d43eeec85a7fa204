#pragma once
// What the link and the HID platform layer need of the main window: a thread-safe post to the
// window's own thread, and a handle for the system's device notifications where one exists.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t WM_BOOT_RESPONSE = 0x0401;     // WM_USER + 1
constexpr uint32_t WM_BOOT_NO_RESPONSE = 0x0402;  // WM_USER + 2

// Device broadcast types, as the system names them.
constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uint32_t DBT_DEVICEQUERYREMOVE = 0x8001;
constexpr uint32_t DBT_DEVICEQUERYREMOVEFAILED = 0x8002;
constexpr uint32_t DBT_DEVICEREMOVEPENDING = 0x8003;
constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr uint32_t DBT_DEVICETYPESPECIFIC = 0x8005;
constexpr uint32_t DBT_DEVTYP_DEVICEINTERFACE = 5;

class IWindowTarget {
 public:
  virtual ~IWindowTarget() = default;

  // Queues `message` for the window's thread; callable from any thread. The window keeps its
  // own copy of the `size` bytes at `data`; its handler gets the copy's address as lParam
  // (0 when size is 0), valid until the handler returns.
  virtual void PostWindowMessage(uint32_t message, uintptr_t wParam, const uint8_t* data,
                                 size_t size) = 0;

  // Queues a device broadcast (event type, device type, interface path) for the window's
  // thread; callable from any thread. Backends without system broadcasts deliver removals here.
  virtual void PostDeviceBroadcast(uint32_t eventType, uint32_t deviceType,
                                   const std::string& path) = 0;

  // The system's window handle (HWND on Windows) for device notifications; null elsewhere.
  virtual void* NativeHandle() const { return nullptr; }
};
