#include "app/cli/pipeline/TabletIdentity.h"

#include <algorithm>

#include "app/frontend/FrontEndOptions.h"

TabletIdentity IdentityOf(const FrontEndOptions& options, const std::vector<ProductEntry>& rows,
                          const PresentTablet& tablet, const std::vector<PresentTablet>& present) {
  TabletIdentity identity;
  identity.listed = true;
  identity.tablet = tablet;
  identity.serialUnique =
      !tablet.serial.empty() &&
      std::count_if(present.begin(), present.end(),
                    [&](const PresentTablet& other) { return other.serial == tablet.serial; }) == 1;
  identity.decision = DecideRelease(options, rows, tablet);
  return identity;
}

TabletIdentity PickOneTablet(IHidBackend& backend, const FrontEndOptions& options,
                             const std::vector<ProductEntry>& rows) {
  const std::vector<PresentTablet> present = FindPresentTablets(backend, rows);
  const std::string& location = options.run.location;
  const auto at = [&](const PresentTablet& t) {
    return location.empty() || t.location == location;
  };
  auto chosen = std::find_if(present.begin(), present.end(),
                             [&](const PresentTablet& t) { return at(t) && !t.bootloader; });
  if (chosen == present.end())
    chosen = std::find_if(present.begin(), present.end(), at);
  if (chosen != present.end())
    return IdentityOf(options, rows, *chosen, present);
  TabletIdentity none;
  none.decision.plan = ReleasePlan::kInBootloader;  // nothing to compare: the update searches
  return none;
}
