/*
 * Gives an empty list whatever the backend, which is not looked at.
 */
#include "app/cli/DeniedNodes.h"

std::vector<std::string> DeniedNodes(IHidBackend* /*platform*/) {
  return {};
}
