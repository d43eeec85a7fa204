#include "app/cli/ExitStatus.h"

#include "app/cli/pipeline/EventWindow.h"

namespace exitstatus {
int ForStatusText(const std::string& text) {
  for (const OutcomeEntry& entry : kOutcomes) {
    // The nonsupport text ends an update only under --strict.
    if (entry.byDialog && entry.outcome != Outcome::kNotAccepted && entry.text != nullptr &&
        (text == entry.text || text == ConsoleStatusText(entry.text))) {
      return entry.exitStatus;
    }
  }
  return kNone;
}
}  // namespace exitstatus
