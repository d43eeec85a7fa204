#include "link/hid/win32/Win32HidBackend.h"

#include "link/WindowTarget.h"
#include "link/hid/win32/CollectionCaps.h"
#include "link/hid/win32/UsbLocationPath.h"
#include "link/hid/win32/Win32HidDevice.h"

// The system headers come after the project's: <dbt.h> defines as macros the broadcast names
// that link/WindowTarget.h declares as constants.
#include <dbt.h>
#include <setupapi.h>

namespace win32hid {
namespace {
// Releases a SetupAPI device information set when the enumeration ends.
class DeviceInfoSet {
 public:
  explicit DeviceInfoSet(HDEVINFO set) : m_set(set) {}
  ~DeviceInfoSet() {
    if (Valid()) {
      SetupDiDestroyDeviceInfoList(m_set);
    }
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  bool Valid() const { return m_set != INVALID_HANDLE_VALUE && m_set != nullptr; }
  HDEVINFO Get() const { return m_set; }

 private:
  HDEVINFO m_set;
};

// The device path of one interface: a size query, then the detail record of that size.
bool ReadInterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData, std::string* path) {
  DWORD required = 0;
  SetupDiGetDeviceInterfaceDetailA(set, interfaceData, nullptr, 0, &required, nullptr);
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    return false;
  }
  // DWORD-aligned storage for the variable-length record.
  std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD) + 1);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);  // the fixed part only
  if (!SetupDiGetDeviceInterfaceDetailA(set, interfaceData, detail, required, nullptr, nullptr)) {
    return false;
  }
  // The path ends at its NUL or at the end of the record, whichever comes first.
  const size_t pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  const size_t room = required - pathOffset;
  const char* begin = detail->DevicePath;
  size_t length = 0;
  while (length < room && begin[length] != '\0') {
    ++length;
  }
  path->assign(begin, length);
  return !path->empty();
}

// A window registration: the system's, for a window with a handle, or a removal target of
// the backend's hidden window.
struct Registration {
  HDEVNOTIFY notify = nullptr;
  uint64_t target = 0;
};
}  // namespace

std::vector<std::string> Win32HidBackend::EnumerateInterfaces() {
  std::vector<std::string> paths;
  GUID hidGuid;
  if (!m_hid.HidGuid(&hidGuid)) {
    return paths;
  }
  DeviceInfoSet set(
      SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!set.Valid()) {
    return paths;
  }
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA interfaceData = {};
    interfaceData.cbSize = sizeof interfaceData;
    if (!SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &hidGuid, index, &interfaceData)) {
      break;
    }
    std::string path;
    if (ReadInterfacePath(set.Get(), &interfaceData, &path)) {
      paths.push_back(std::move(path));
    }
  }
  return OrderCollections(paths, [this](const std::string& path, CollectionCaps* caps) {
    return ReadCollectionCaps(path, caps);
  });
}

bool Win32HidBackend::ReadCollectionCaps(const std::string& path, CollectionCaps* caps) const {
  const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  HidCaps found = {};
  const bool ok = m_hid.GetCaps(handle, &found);
  CloseHandle(handle);
  if (ok) {
    caps->usagePage = found.UsagePage;
    caps->usage = found.Usage;
    caps->inputLength = found.InputReportByteLength;
    caps->outputLength = found.OutputReportByteLength;
  }
  return ok;
}

std::unique_ptr<IHidDevice> Win32HidBackend::Open(const std::string& path) {
  if (!m_hid.Loaded()) {
    return nullptr;
  }
  return OpenHidDevice(m_hid, path);
}

std::string Win32HidBackend::LocationOf(const std::string& path) const {
  return UsbLocationOfInterfacePath(path);
}

void* Win32HidBackend::RegisterNotifications(IWindowTarget* window) {
  GUID hidGuid;
  if (window == nullptr || !m_hid.HidGuid(&hidGuid)) {
    return nullptr;
  }
  auto registration = std::make_unique<Registration>();
  if (window->NativeHandle() != nullptr) {
    DEV_BROADCAST_DEVICEINTERFACE_A filter = {};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = hidGuid;
    registration->notify = RegisterDeviceNotificationA(static_cast<HWND>(window->NativeHandle()),
                                                       &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (registration->notify == nullptr) {
      return nullptr;
    }
  } else {
    // No window of the system's (the console program): the hidden window hands removals on.
    registration->target = Watcher(hidGuid)->AddTarget(window);
    if (registration->target == 0) {
      return nullptr;
    }
  }
  return registration.release();
}

void Win32HidBackend::UnregisterNotifications(void* registration) {
  if (registration == nullptr) {
    return;
  }
  std::unique_ptr<Registration> owned(static_cast<Registration*>(registration));
  if (owned->notify != nullptr) {
    UnregisterDeviceNotification(owned->notify);
  }
  if (owned->target != 0) {
    std::lock_guard<std::mutex> lock(m_arrivalsMutex);
    if (m_arrivals) {
      m_arrivals->RemoveTarget(owned->target);
    }
  }
}

Win32ArrivalWatcher* Win32HidBackend::Watcher(const GUID& hidGuid) {
  std::lock_guard<std::mutex> lock(m_arrivalsMutex);
  if (!m_arrivals) {
    m_arrivals = std::make_unique<Win32ArrivalWatcher>(hidGuid);
  }
  return m_arrivals.get();
}

void* Win32HidBackend::WatchArrivals(std::function<void()> onArrival) {
  GUID hidGuid;
  if (!onArrival || !m_hid.HidGuid(&hidGuid)) {
    return nullptr;
  }
  const uint64_t id = Watcher(hidGuid)->Add(std::move(onArrival));
  return id == 0 ? nullptr : reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

void Win32HidBackend::UnwatchArrivals(void* watch) {
  if (watch == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_arrivalsMutex);
  if (m_arrivals) {
    m_arrivals->Remove(reinterpret_cast<uintptr_t>(watch));
  }
}

}  // namespace win32hid
