/*
 * Keeps at most one HID device for a tablet and moves frames through it in fixed-size reports.
 * Find releases the old device, filters the backend's listing, opens the first fitting interface
 * and publishes it under m_mutex; reads, writes and requests then take their own shared reference,
 * so no lock is held during device I/O. m_deviceFound is the quick test for a held device, and
 * CloseDevice clears it together with the pointer. The path, location, serial and release number
 * outlive the close until the next device is kept.
 */
#include "link/HidPort.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "link/FrameCarrier.h"

namespace {
// The report ID takes one byte of each report, which leaves 64 for the frame.
constexpr size_t kReportBody = kHidReportSize - 1;
constexpr uint8_t kFillByte = 0xFF;

}  // namespace

CHidPort::CHidPort(IHidBackend& backend) : m_backend(backend) {}

CHidPort::~CHidPort() {
  CloseDevice();
}

std::shared_ptr<IHidDevice> CHidPort::HeldDevice() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_device;
}

bool CHidPort::Eligible(const std::string& path) const {
  // Another tablet's interfaces are not even opened. The kept path must fit the path buffer
  // whole; a longer one is never cut short.
  return (m_location.empty() || m_backend.LocationOf(path) == m_location) &&
         path.size() <= kMaxPathLength;
}

// The backend is asked about the interface number only once both IDs agree and a number was given.
bool CHidPort::Shows(const std::string& path, uint16_t vid, uint16_t pid,
                     const Identity& wanted) const {
  return vid == wanted.vendorId && pid == wanted.productId &&
         (wanted.interfaceNumber < 0 || m_backend.InterfaceMatches(path, wanted.interfaceNumber));
}

int CHidPort::FindDevice(int vendorId, int productId, IWindowTarget* window, int interfaceNumber) {
  return Find(vendorId, productId, window, interfaceNumber, false);
}

int CHidPort::FindBootloader(int vendorId, int productId, IWindowTarget* window,
                             int interfaceNumber) {
  return Find(vendorId, productId, window, interfaceNumber, true);
}

uint16_t CHidPort::ReleaseNumber() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_releaseNumber;
}

std::string CHidPort::SerialNumber() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_serialNumber;
}

// Runs the observer on the calling thread. Callers release their locks first, so an observer may
// call getters such as DeviceTrouble without a deadlock.
void CHidPort::Note(const std::string& note) const {
  if (m_noteObserver) {
    m_noteObserver(note);
  }
}

bool CHidPort::HasSixtyFourByteReportBodies(IHidDevice& device, const HidInterfaceInfo& info) {
  const std::string refusal = FrameRefusal(device, info);
  if (refusal.empty()) {
    return true;
  }
  // m_refusedPaths is shared by the three refusal checks, so a path is reported only for the first
  // reason met, even if a later search refuses it for another.
  if (m_refusedPaths.insert(info.path).second) {
    {
      std::lock_guard<std::mutex> lock(m_troubleMutex);
      m_trouble.refusedBootloaders.push_back(refusal);
    }
    Note("not taken as the bootloader: " + refusal);
  }
  return false;
}

bool CHidPort::Elsewhere(const std::string& path) const {
  return !m_bootloaderLocation.empty() && m_backend.LocationOf(path) != m_bootloaderLocation;
}

bool CHidPort::OtherSerial(const HidInterfaceInfo& info) {
  if (m_bootloaderSerial.empty() || info.serial.empty() || info.serial == m_bootloaderSerial)
    return false;
  if (m_refusedPaths.insert(info.path).second) {
    const std::string why = info.path + " shows the serial number " + info.serial + ", not " +
                            m_bootloaderSerial + " of the tablet asked to restart";
    {
      std::lock_guard<std::mutex> lock(m_troubleMutex);
      m_trouble.refusedBootloaders.push_back(why);
    }
    Note("not taken as the bootloader: " + why);
  }
  return true;
}

// A denied device only produces a note; unlike the other two refusals, it is not added to Trouble.
bool CHidPort::Denied(IHidDevice& device, const HidInterfaceInfo& info) {
  const std::string why = device.DeniedAccess();
  if (why.empty()) {
    return false;
  }
  // Its reports would never reach the bootloader: READ_BOOT_INFO would only be given up.
  if (m_refusedPaths.insert(info.path).second) {
    Note("not taken as the bootloader: " + why);
  }
  return true;
}

// The held device is released before anything is checked, so a result of 0 also means that no
// device is held any more. Tests that need only the listing come before Open, those that need the
// device after it.
int CHidPort::Find(int vendorId, int productId, IWindowTarget* window, int interfaceNumber,
                   bool bootloader) {
  CloseDevice();
  if (!m_backend.Available()) {
    return 0;
  }
  const Identity wanted{vendorId, productId, interfaceNumber};
  for (const HidInterfaceInfo& info : m_backend.ListInterfaces()) {
    const std::string& path = info.path;
    // Only an interface of this identity, at this location, is opened.
    if (!info.identityKnown || !Eligible(path) ||
        !Shows(path, info.vendorId, info.productId, wanted) ||
        (bootloader && (Elsewhere(path) || OtherSerial(info)))) {
      continue;
    }
    std::unique_ptr<IHidDevice> device = m_backend.Open(path);
    if (!device) {
      continue;
    }
    if (bootloader && (Denied(*device, info) || !HasSixtyFourByteReportBodies(*device, info))) {
      continue;
    }
    const std::string location = info.location;
    // Registered before m_mutex is taken, so the backend is not called under the lock.
    void* registration = m_backend.RegisterNotifications(window);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_device = std::move(device);
      m_openDevicePath = path;
      m_openDeviceLocation = location;
      m_openVendorId = info.vendorId;
      m_openProductId = info.productId;
      m_releaseNumber = info.releaseNumber;
      m_serialNumber = info.serial;
      m_writeRefusalNoted = false;
      m_deviceNotify = registration;
    }
    // Set after the fields above, so a thread that sees 1 does not get ahead of the device being
    // stored.
    m_deviceFound = 1;
    {
      // Taken so that a reader about to wait without a device cannot miss the news.
      std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_wakeCv.notify_all();  // a reader waiting without a device reads this one now
    return 1;
  }
  return 0;
}

int CHidPort::FirstPresentIdentity(const std::vector<Identity>& identities) {
  if (!m_backend.Available() || identities.empty()) {
    return -1;
  }
  // The interfaces that show one of the identities and could carry the frames.
  std::vector<HidInterfaceInfo> present;
  for (HidInterfaceInfo& info : m_backend.ListInterfaces()) {
    if (!info.identityKnown || !Eligible(info.path)) {
      continue;
    }
    const bool wanted =
        std::any_of(identities.begin(), identities.end(), [&](const Identity& identity) {
          return Shows(info.path, info.vendorId, info.productId, identity);
        });
    if (!wanted) {
      continue;
    }
    std::unique_ptr<IHidDevice> device = m_backend.Open(info.path);
    // An interface that cannot be opened still counts as present; only one whose report sizes are
    // known to be wrong is dropped.
    if (device && !HasSixtyFourByteReportBodies(*device, info)) {
      continue;
    }
    present.push_back(std::move(info));
  }
  // Identities form the outer loop so that their order decides, not the listing's: if the listing
  // shows identity 1 before identity 0, the result is still 0.
  for (size_t i = 0; i < identities.size(); ++i) {
    for (const HidInterfaceInfo& interface : present) {
      if (Shows(interface.path, interface.vendorId, interface.productId, identities[i])) {
        return static_cast<int>(i);
      }
    }
  }
  return -1;
}

bool CHidPort::KeptDeviceShows(const Identity& identity) const {
  std::string path;
  uint16_t vid = 0;
  uint16_t pid = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_device) {
      return false;
    }
    path = m_openDevicePath;
    vid = m_openVendorId;
    pid = m_openProductId;
  }
  // Works on copies because Shows may ask the backend, which should not happen under m_mutex.
  return Shows(path, vid, pid, identity);
}

void CHidPort::RequestBootloaderMode() {
  if (m_deviceFound == 0) {
    return;
  }
  std::shared_ptr<IHidDevice> device = HeldDevice();
  if (!device) {
    return;
  }
  uint8_t buffer[kBootloaderStringBufferSize] = {};
  const bool accepted = device->GetIndexedString(kBootloaderStringIndex, buffer, sizeof buffer);
  // Each request overwrites the last outcome, so an accepted one clears an earlier refusal and its
  // reason.
  std::lock_guard<std::mutex> lock(m_troubleMutex);
  m_trouble.requestRefused = !accepted;
  m_trouble.requestError = accepted ? std::string() : device->LastError();
}

CHidPort::Trouble CHidPort::DeviceTrouble() const {
  std::lock_guard<std::mutex> lock(m_troubleMutex);
  return m_trouble;
}

bool CHidPort::WriteReports(const uint8_t* bytes, int length) {
  if (m_deviceFound == 0 || length <= 0 || bytes == nullptr) {
    return false;
  }
  std::shared_ptr<IHidDevice> device = HeldDevice();
  if (!device) {
    return false;
  }
  const size_t total = static_cast<size_t>(length);
  // 150 bytes go out as chunks of 64, 64 and 22; the last report keeps 42 fill bytes.
  for (size_t offset = 0; offset < total; offset += kReportBody) {
    uint8_t report[kHidReportSize];
    std::memset(report, kFillByte, sizeof report);
    report[0] = 0;  // report ID
    const size_t chunk = std::min(kReportBody, total - offset);
    std::memcpy(report + 1, bytes + offset, chunk);
    if (!device->WriteReport(report)) {
      // The rest of the frame would be useless to the tablet; the link's retransmission sends
      // it again whole.
      {
        std::lock_guard<std::mutex> lock(m_troubleMutex);
        ++m_trouble.failedWrites;
        m_trouble.writeError = device->LastError();
      }
      NoteWriteRefused(*device);
      return false;
    }
  }
  return true;
}

int CHidPort::ReadReport(uint8_t* buffer) {
  if (m_deviceFound == 0) {
    return 0;
  }
  return ReadReport(buffer, kHidReadTimeoutMs);
}

int CHidPort::ReadReport(uint8_t* buffer, int timeoutMs) {
  std::shared_ptr<IHidDevice> device;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_deviceFound == 0 || !m_device) {
      // The condition is tested before sleeping, so a wake that came earlier still ends this wait.
      const auto woken = [this] { return m_wake || (m_deviceFound != 0 && m_device); };
      if (timeoutMs < 0) {
        m_wakeCv.wait(lock, woken);
      } else {
        m_wakeCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
      }
      // Cleared on a timeout too. The result is 0 even when a device has just been found; the
      // caller's next call reads from it.
      m_wake = false;
      return 0;
    }
    // The copy lets the lock go before the blocking read, so CloseDevice and WakeReader need not
    // wait for it.
    device = m_device;
  }
  uint8_t report[kHidReportSize] = {};
  if (!device->ReadReport(report, timeoutMs)) {
    return 0;
  }
  // Skips the report ID; `buffer` must have room for 64 bytes.
  std::memcpy(buffer, report + 1, kReportBody);
  return static_cast<int>(kReportBody);
}

// The reader may be waiting on the condition variable or inside the device, so both are woken.
// m_wake is set under the lock so that a reader between its test and its sleep cannot miss it.
void CHidPort::WakeReader() {
  std::shared_ptr<IHidDevice> device;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wake = true;
    device = m_device;
  }
  m_wakeCv.notify_all();
  if (device) {
    device->WakeRead();
  }
}

void CHidPort::NoteWriteRefused(const IHidDevice& device) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_writeRefusalNoted) {
      return;
    }
    // Find resets this for each device it keeps. Later refusals still count in Trouble, only the
    // note is held back.
    m_writeRefusalNoted = true;
    path = m_openDevicePath;
  }
  const std::string why = device.LastError();
  Note("a report could not be written to " + path + (why.empty() ? "" : " (" + why + ")") +
       "; the command is sent again until it is given up");
}

void CHidPort::CloseDevice() {
  std::shared_ptr<IHidDevice> device;
  void* registration = nullptr;
  bool wasFound = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    device = std::move(m_device);
    m_device.reset();
    // The exchange lets only the call that finds 1 take the registration, so a repeated close,
    // such as the destructor's, does not unregister twice.
    wasFound = m_deviceFound.exchange(0) != 0;
    if (wasFound) {
      registration = m_deviceNotify;
      m_deviceNotify = nullptr;
    }
  }
  // The device closes when the last user lets go (a read in progress finishes first).
  device.reset();
  if (wasFound && registration != nullptr) {
    m_backend.UnregisterNotifications(registration);
  }
}

// Returns a copy, since Find may replace the string while another thread reads it.
std::string CHidPort::OpenDevicePath() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_openDevicePath;
}

std::string CHidPort::OpenDeviceLocation() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_openDeviceLocation;
}

int CHidPort::IsOpenDevicePath(const char* path) const {
  std::string kept;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Copied so that the comparison runs without the lock.
    kept = m_openDevicePath;
  }
  // Before any device was kept there is no path to match, not even an empty one.
  if (kept.empty()) {
    return 0;
  }
  return SameInterfacePath(path != nullptr ? path : "", kept) ? 1 : 0;
}
