/*
 * Yields an empty list for whatever backend it is given.
 */
#include "app/cli/pipeline/DeniedNodes.h"

std::vector<std::string> DeniedNodes(IHidBackend* /*platform*/) {
  return {};
}
