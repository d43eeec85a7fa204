/*
 * Asks a LinuxHidBackend for its notes; any other backend, or null, yields none.
 */
#include "app/cli/pipeline/DeniedNodes.h"

#include "link/hid/linux/LinuxHidBackend.h"

std::vector<std::string> DeniedNodes(IHidBackend* platform) {
  const auto* hidraw = dynamic_cast<const LinuxHidBackend*>(platform);
  if (hidraw == nullptr)
    return {};
  return hidraw->DeniedNotes();
}
