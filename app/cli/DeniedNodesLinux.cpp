/*
 * Lists the paths a LinuxHidBackend was denied, in the set's order; another backend or null gives
 * an empty list.
 */
#include "app/cli/DeniedNodes.h"

#include "link/hid/linux/LinuxHidBackend.h"

std::vector<std::string> DeniedNodes(IHidBackend* platform) {
  const auto* hidraw = dynamic_cast<const LinuxHidBackend*>(platform);
  if (hidraw == nullptr)
    return {};
  const std::set<std::string> nodes = hidraw->DeniedPaths();
  return std::vector<std::string>(nodes.begin(), nodes.end());
}
