/*
 * Judges by report sizes whether a HID interface can carry the frames and words the reason when it
 * cannot. The overload taking a backend only opens the interface, hands it to the other overload
 * and releases it on return.
 */
#include "link/FrameCarrier.h"

#include <cstdio>
#include <memory>

std::string FrameRefusal(IHidDevice& device, const HidInterfaceInfo& info) {
  HidReportSizes sizes;
  if (!device.GetReportSizes(&sizes))
    return std::string();
  if (!sizes.reportIds && sizes.input == kHidReportBodySize && sizes.output == kHidReportBodySize)
    return std::string();
  char identity[16];
  // Two four-digit numbers and the colon take nine characters plus the terminator.
  std::snprintf(identity, sizeof identity, "%04X:%04X", info.vendorId, info.productId);
  return info.path + " (" + identity + ") has input reports of " + std::to_string(sizes.input) +
         " bytes and output reports of " + std::to_string(sizes.output) + " bytes" +
         (sizes.reportIds ? " with report IDs" : "") + "; a bootloader's reports carry " +
         std::to_string(kHidReportBodySize) + " bytes";
}

std::string FrameRefusal(IHidBackend& backend, const HidInterfaceInfo& info) {
  const std::unique_ptr<IHidDevice> device = backend.Open(info.path);
  return device ? FrameRefusal(*device, info) : std::string();
}
