/*
 * Lists the HID interfaces that are present, opens them, and connects windows and callbacks to
 * their coming and going. Both listings go through ForEachInterface, which walks one SetupAPI set
 * and hands each path and device record to a visitor; the results are sorted only after the walk
 * has ended. Removal notices take one of two routes: a window with a handle registers with the
 * system, while one without shares a lazily made watcher with the arrival callbacks. The pointers
 * handed out for registrations and watches are opaque, and each goes back to its own matching
 * release call.
 */
#include "link/hid/win32/Win32HidBackend.h"

#include <algorithm>
#include <map>

#include "link/WindowTarget.h"
#include "link/hid/HardwareId.h"
#include "link/hid/win32/CollectionCaps.h"
#include "link/hid/win32/UsbLocationPath.h"
#include "link/hid/win32/Win32HidDevice.h"

// The system headers come after the project's: <dbt.h> defines as macros the broadcast names
// that link/WindowTarget.h declares as constants.
#include <dbt.h>

namespace win32hid {
namespace {
// Releases a SetupAPI device information set when the enumeration ends.
class DeviceInfoSet {
 public:
  DeviceInfoSet(const SetupApiDll& setupApi, HDEVINFO set) : m_setupApi(setupApi), m_set(set) {}
  ~DeviceInfoSet() {
    if (Valid()) {
      m_setupApi.destroyDeviceInfoList(m_set);
    }
  }
  DeviceInfoSet(const DeviceInfoSet&) = delete;
  DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
  // SetupAPI reports a failed set as INVALID_HANDLE_VALUE rather than null; both count as no set,
  // so neither is passed to the destroy call.
  bool Valid() const { return m_set != INVALID_HANDLE_VALUE && m_set != nullptr; }
  HDEVINFO Get() const { return m_set; }

 private:
  const SetupApiDll& m_setupApi;
  HDEVINFO m_set;
};

// The device path of one interface, and its device's record: a size query, then the detail
// record of that size.
bool ReadInterfacePath(const SetupApiDll& setupApi, HDEVINFO set,
                       SP_DEVICE_INTERFACE_DATA* interfaceData, std::string* path,
                       SP_DEVINFO_DATA* device) {
  DWORD required = 0;
  // This call has no buffer and is expected to fail, so its result is ignored and only `required`
  // counts. If nothing is written there, it stays 0 and the size check rejects it.
  setupApi.getDeviceInterfaceDetail(set, interfaceData, nullptr, 0, &required, nullptr);
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) {
    return false;
  }
  // DWORD-aligned storage for the variable-length record.
  std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD) + 1);
  // The storage is rounded up to whole DWORDs plus one spare: for 101 bytes, (101 + 3) / 4 + 1 =
  // 27 DWORDs, or 108 bytes.
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);  // the fixed part only
  device->cbSize = sizeof(SP_DEVINFO_DATA);
  if (!setupApi.getDeviceInterfaceDetail(set, interfaceData, detail, required, nullptr, device)) {
    return false;
  }
  // The path ends at its NUL or at the end of the record, whichever comes first.
  const size_t pathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
  // This cannot wrap below zero: `required` is at least the size of the fixed part, which reaches
  // past the offset of DevicePath.
  const size_t room = required - pathOffset;
  const char* begin = detail->DevicePath;
  size_t length = 0;
  while (length < room && begin[length] != '\0') {
    ++length;
  }
  path->assign(begin, length);
  return !path->empty();
}

// The hardware IDs of a device, most specific first; empty when the system does not tell them.
std::vector<std::string> ReadHardwareIds(const SetupApiDll& setupApi, HDEVINFO set,
                                         SP_DEVINFO_DATA* device) {
  DWORD type = 0;
  DWORD required = 0;
  setupApi.getDeviceRegistryProperty(set, device, SPDRP_HARDWAREID, &type, nullptr, 0, &required);
  // Zero means there is no such property; the upper bound of 65536 bytes keeps an absurd size from
  // being allocated.
  if (required == 0 || required > 64 * 1024) {
    return {};
  }
  std::vector<BYTE> buffer(required, 0);
  if (!setupApi.getDeviceRegistryProperty(set, device, SPDRP_HARDWAREID, &type, buffer.data(),
                                          required, &required) ||
      type != REG_MULTI_SZ) {
    return {};
  }
  // The second call overwrites `required`, so the length is capped at what was really allocated.
  return hwid::SplitStringList(reinterpret_cast<const char*>(buffer.data()),
                               std::min<size_t>(required, buffer.size()));
}

// A window registration: the system's, for a window with a handle, or a removal target of
// the backend's hidden window.
struct Registration {
  // In a completed registration just one of the two fields is set. A target of 0 can mean "none"
  // because the watcher numbers its entries from 1.
  HDEVNOTIFY notify = nullptr;
  uint64_t target = 0;
};
}  // namespace

void Win32HidBackend::ForEachInterface(
    const std::function<void(const std::string& path, HDEVINFO set, SP_DEVINFO_DATA* device)>&
        visit) {
  GUID hidGuid;
  if (!m_setupApi.Loaded() || !m_hid.HidGuid(&hidGuid)) {
    return;
  }
  // The set lives until this function returns, so a visitor may use `set` and `device` only during
  // its call and must copy what it wants to keep.
  DeviceInfoSet set(m_setupApi, m_setupApi.getClassDevs(&hidGuid, nullptr, nullptr,
                                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!set.Valid()) {
    return;
  }
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA interfaceData = {};
    interfaceData.cbSize = sizeof interfaceData;
    // The loop has no count to go by: the first index that fails ends it, whatever the reason for
    // the failure.
    if (!m_setupApi.enumDeviceInterfaces(set.Get(), nullptr, &hidGuid, index, &interfaceData)) {
      break;
    }
    std::string path;
    SP_DEVINFO_DATA device = {};
    // An interface whose path cannot be read is skipped, and the walk goes on with the next index.
    if (ReadInterfacePath(m_setupApi, set.Get(), &interfaceData, &path, &device)) {
      visit(path, set.Get(), &device);
    }
  }
}

std::vector<std::string> Win32HidBackend::EnumerateInterfaces() {
  std::vector<std::string> paths;
  // The paths are gathered first, so the device set is already released when the ordering step
  // opens collections to read their caps.
  ForEachInterface(
      [&paths](const std::string& path, HDEVINFO, SP_DEVINFO_DATA*) { paths.push_back(path); });
  return OrderCollections(paths, [this](const std::string& path, CollectionCaps* caps) {
    return ReadCollectionCaps(path, caps);
  });
}

std::vector<HidInterfaceInfo> Win32HidBackend::ListInterfaces() {
  std::vector<HidInterfaceInfo> listed;
  std::map<std::string, int> ranks;  // by path: 0 vendor-defined usage page, 1 other, 2 unknown
  ForEachInterface([&](const std::string& path, HDEVINFO set, SP_DEVINFO_DATA* device) {
    HidInterfaceInfo info;
    info.path = path;
    const std::vector<std::string> hardwareIds = ReadHardwareIds(m_setupApi, set, device);
    hwid::HardwareId id;
    // A vendor and product without a release number are not enough here; such an interface takes
    // the branch that opens it.
    if (hwid::IdentityOfHardwareIds(hardwareIds, &id) && id.hasRelease) {
      info.identityKnown = true;
      info.vendorId = id.vendorId;
      info.productId = id.productId;
      info.releaseNumber = id.releaseNumber;
    } else if (m_hid.Loaded()) {
      // The device is closed again at the end of this branch. If it cannot be opened, the
      // interface is still listed, with identityKnown false.
      const std::unique_ptr<IHidDevice> opened = OpenHidDevice(m_hid, path);
      info.identityKnown =
          opened && opened->GetAttributes(&info.vendorId, &info.productId, &info.releaseNumber);
    }
    uint16_t usagePage = 0;
    uint16_t usage = 0;
    // For example, usage page 0xFF0D gives rank 0, page 0x0001 gives 1, and hardware IDs that tell
    // no usage give 2.
    ranks[path] = !hwid::UsageOfHardwareIds(hardwareIds, &usagePage, &usage) ? 2
                  : usagePage >= 0xFF00                                      ? 0
                                                                             : 1;
    const UsbDeviceFacts facts = UsbDeviceFactsOf(m_cfgMgr, device->DevInst);
    info.location = facts.location;
    info.serial = facts.serial;
    listed.push_back(std::move(info));
  });
  // The collections of one interface with the vendor-defined ones first, as EnumerateInterfaces
  // orders them (the port keeps the first that fits).
  std::vector<std::string> paths;
  for (const HidInterfaceInfo& info : listed) {
    paths.push_back(info.path);
  }
  const std::vector<std::string> ordered =
      OrderCollectionsByRank(paths, [&ranks](const std::string& path) { return ranks[path]; });
  std::vector<HidInterfaceInfo> list;
  list.reserve(listed.size());
  for (const std::string& path : ordered) {
    // Entries already taken have an empty path and are passed over, so if a path occurs twice, its
    // second occurrence gets the second record instead of the moved-from first one.
    const auto found = std::find_if(
        listed.begin(), listed.end(),
        [&path](const HidInterfaceInfo& i) { return !i.path.empty() && i.path == path; });
    if (found != listed.end()) {
      list.push_back(std::move(*found));
      // A moved-from string has no guaranteed content, so the path is cleared explicitly, and only
      // after the move.
      found->path.clear();  // taken
    }
  }
  return list;
}

bool Win32HidBackend::ReadCollectionCaps(const std::string& path, CollectionCaps* caps) const {
  // Access 0 is enough to query the caps, and also works for collections that Windows holds for
  // itself, such as keyboards and mice.
  const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  // The qualified name picks the namespace's function; unqualified, the member of the same name
  // would hide it.
  const bool ok = win32hid::ReadCollectionCaps(m_hid, handle, caps);
  CloseHandle(handle);
  return ok;
}

std::unique_ptr<IHidDevice> Win32HidBackend::Open(const std::string& path) {
  if (!m_hid.Loaded()) {
    return nullptr;
  }
  return OpenHidDevice(m_hid, path);
}

std::string Win32HidBackend::LocationOf(const std::string& path) const {
  return UsbLocationOfInterfacePath(m_cfgMgr, path);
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
  // Ownership passes to the caller as a bare pointer until UnregisterNotifications takes it back.
  // On the failure paths above, the unique_ptr frees the record.
  return registration.release();
}

void Win32HidBackend::UnregisterNotifications(void* registration) {
  if (registration == nullptr) {
    return;
  }
  // Takes the record back and deletes it on return, so a registration may be passed in only once.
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

// Only the first call's GUID has an effect; later calls return the existing watcher. The pointer
// remains usable after the lock is released because m_arrivals is not reset or replaced once made.
Win32ArrivalWatcher* Win32HidBackend::Watcher(const GUID& hidGuid) {
  std::lock_guard<std::mutex> lock(m_arrivalsMutex);
  if (!m_arrivals) {
    m_arrivals = std::make_unique<Win32ArrivalWatcher>(hidGuid);
  }
  return m_arrivals.get();
}

void* Win32HidBackend::WatchArrivals(std::function<void()> onArrival) {
  GUID hidGuid;
  // An empty callback is refused here, since calling an empty std::function on an arrival would
  // throw on the watcher's thread.
  if (!onArrival || !m_hid.HidGuid(&hidGuid)) {
    return nullptr;
  }
  const uint64_t id = Watcher(hidGuid)->Add(std::move(onArrival));
  // The result is the watch's number in pointer form, not an address: id 1 becomes the pointer
  // value 1. It must never be dereferenced or freed.
  return id == 0 ? nullptr : reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

// Must not be called from inside an arrival callback: the watcher holds its mutex while it runs
// the callbacks, and Remove locks that same non-recursive mutex. From another thread, it waits for
// a running round of callbacks to end.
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
