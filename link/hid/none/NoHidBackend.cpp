// A build without a system HID backend: nothing is present, nothing opens.
#include "link/hid/PlatformBackend.h"

namespace {
class NoHidBackend final : public IHidBackend {
 public:
  bool Available() const override { return false; }
  std::vector<std::string> EnumerateInterfaces() override { return {}; }
  std::unique_ptr<IHidDevice> Open(const std::string&) override { return nullptr; }
  void* RegisterNotifications(IWindowTarget*) override { return nullptr; }
  void UnregisterNotifications(void*) override {}
};
}  // namespace

std::unique_ptr<IHidBackend> CreatePlatformHidBackend() {
  return std::make_unique<NoHidBackend>();
}

const char* PlatformHidBackendName() {
  return nullptr;
}
