/*
 * Gives devices and backends their fallback answers, which mostly say "unknown", and holds the
 * path comparisons that backends can share. The default listing is the exception: it combines the
 * backend's own EnumerateInterfaces, LocationOf and Open into full entries.
 */
#include "link/hid/HidBackend.h"

#include <cctype>
#include <cstdio>

bool IHidDevice::GetReportSizes(HidReportSizes* /*sizes*/) {
  return false;
}

std::string IHidDevice::LastError() const {
  return std::string();
}

std::string IHidDevice::DeniedAccess() {
  return std::string();
}

std::vector<HidInterfaceInfo> IHidBackend::ListInterfaces() {
  std::vector<HidInterfaceInfo> list;
  for (const std::string& path : EnumerateInterfaces()) {
    HidInterfaceInfo info;
    info.path = path;
    info.location = LocationOf(path);
    const std::unique_ptr<IHidDevice> device = Open(path);
    // An interface that cannot be opened stays in the list with its identity unknown. The device
    // is closed at the end of each round, before the next one is opened.
    info.identityKnown =
        device && device->GetAttributes(&info.vendorId, &info.productId, &info.releaseNumber);
    list.push_back(std::move(info));
  }
  return list;
}

bool IHidBackend::InterfaceMatches(const std::string& path, int interfaceNumber) const {
  return PathNamesInterface(path, interfaceNumber);
}

std::string IHidBackend::LocationOf(const std::string& /*path*/) const {
  return std::string();
}

void* IHidBackend::WatchArrivals(std::function<void()> /*onArrival*/) {
  return nullptr;
}

void IHidBackend::UnwatchArrivals(void* /*watch*/) {}

bool PathNamesInterface(const std::string& path, int interfaceNumber) {
  // A negative number asks for no particular interface, so every path matches.
  if (interfaceNumber < 0) {
    return true;
  }
  // Only ASCII letters are folded: the paths the system gives are ASCII, and leaving other
  // bytes alone keeps multibyte characters intact.
  std::string upper = path;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  char text[24];
  // Interface 2 is looked for as "MI_02".
  std::snprintf(text, sizeof text, "MI_0%d", interfaceNumber);
  return upper.size() > 1 && upper.find(text, 1) != std::string::npos;
}

bool SameInterfacePath(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  // Folding by hand keeps the result independent of the locale and compares bytes outside ASCII
  // exactly.
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}
