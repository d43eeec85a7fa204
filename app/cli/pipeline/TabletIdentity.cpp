/*
 * Chooses the tablet an update is for from those present and bundles it with its release decision.
 * PickOneTablet lists the bus, filters with NamedByOptions, and either fills in a refusal or hands
 * the chosen tablet to IdentityOf.
 */
#include "app/cli/pipeline/TabletIdentity.h"

#include <algorithm>
#include <iterator>

#include "app/frontend/FrontEndOptions.h"

TabletIdentity IdentityOf(const FrontEndOptions& options, const std::vector<ProductEntry>& rows,
                          const PresentTablet& tablet, const std::vector<PresentTablet>& present) {
  TabletIdentity identity;
  identity.listed = true;
  identity.tablet = tablet;
  // The tablet itself is in the list, so a count of 1 means no other shares its serial number; two
  // tablets showing the same one give 2 and false. An empty serial number is never unique.
  identity.serialUnique =
      !tablet.serial.empty() &&
      std::count_if(present.begin(), present.end(),
                    [&](const PresentTablet& other) { return other.serial == tablet.serial; }) == 1;
  identity.decision = DecideRelease(options, rows, tablet);
  return identity;
}

bool NamedByOptions(const FrontEndOptions& options, const PresentTablet& tablet) {
  const std::string& location = options.run.location;
  const std::string& serial = options.run.history.serial;
  // A tablet in its bootloader shows no serial number of its normal mode.
  return (location.empty() || tablet.location == location) &&
         (serial.empty() || (!tablet.bootloader && tablet.serial == serial));
}

TabletIdentity PickOneTablet(IHidBackend& backend, const FrontEndOptions& options,
                             const std::vector<ProductEntry>& rows, PickRefusal* refusal) {
  *refusal = PickRefusal();
  const std::vector<PresentTablet> present = FindPresentTablets(backend, rows);
  std::vector<PresentTablet> named;
  std::copy_if(present.begin(), present.end(), std::back_inserter(named),
               [&](const PresentTablet& t) { return NamedByOptions(options, t); });
  const std::string& serial = options.run.history.serial;
  // Only --serial leads to a refusal. Without it, several matches are settled by the choice below.
  if (!serial.empty() && named.size() != 1) {
    const std::string where =
        options.run.location.empty() ? std::string() : " at " + options.run.location;
    if (named.empty()) {
      refusal->outcome = Outcome::kNoDevice;
      refusal->text =
          "--serial " + serial + ": no configured tablet in normal mode shows it" + where;
    } else {
      std::string locations;
      for (const PresentTablet& t : named)
        locations += (locations.empty() ? "" : ", ") + t.location;
      refusal->outcome = Outcome::kUsage;
      refusal->text = "--serial " + serial + ": " + std::to_string(named.size()) +
                      " tablets show it (" + locations + "); --location names one";
    }
    return TabletIdentity();
  }
  // The first listed tablet in normal mode wins; one in its bootloader is taken only when no other
  // kind matches.
  auto chosen = std::find_if(named.begin(), named.end(),
                             [](const PresentTablet& t) { return !t.bootloader; });
  if (chosen == named.end() && !named.empty())
    chosen = named.begin();
  // Uniqueness is judged against all present tablets, not just the named ones, so a twin at
  // another location still counts.
  if (chosen != named.end())
    return IdentityOf(options, rows, *chosen, present);
  TabletIdentity none;
  none.decision.plan = ReleasePlan::kInBootloader;  // nothing to compare: the update searches
  return none;
}
