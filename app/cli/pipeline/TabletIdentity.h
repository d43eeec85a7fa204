#pragma once
// Who a tablet is, made once where the console program finds it and carried through its whole
// update: where it is plugged in, its model (row), mode, release and USB serial number, and
// what the release policy plans for it. Nothing downstream lists the bus again to guess it.
#include <string>
#include <vector>

#include "app/cli/pipeline/ReleasePolicy.h"
#include "app/cli/pipeline/TabletListing.h"
#include "app/config/ProductEntry.h"
#include "app/dialog/Outcomes.h"

class IHidBackend;
struct FrontEndOptions;

struct TabletIdentity {
  // A configured tablet was listed when the update began; false: none was, and the update
  // searches the bus on its own (one may come meanwhile).
  bool listed = false;
  PresentTablet tablet;
  // Its serial number is shown by no other tablet on the bus: only then does it tell this
  // tablet from another one (many firmwares give every unit the same string).
  bool serialUnique = false;
  ReleaseDecision decision;  // what the update does with it

  // The location its update is pinned to: its own where the system tells one, else empty
  // (anywhere).
  std::string PinnedLocation() const {
    return listed && tablet.hasLocation ? tablet.location : std::string();
  }
};

// The identity of `tablet`, one of the tablets `present` on the bus.
TabletIdentity IdentityOf(const FrontEndOptions& options, const std::vector<ProductEntry>& rows,
                          const PresentTablet& tablet, const std::vector<PresentTablet>& present);

// The tablet a one-tablet run updates: at --location when given; else the first one listed in
// normal mode, or else the first one listed in its bootloader. Not `listed` when none is
// present. With --serial, the one tablet in normal mode that shows it (at --location too); when
// it names none (Outcome::kNoDevice) or several (kUsage), `*refusal` says so and nothing may
// be sent to any tablet (else its outcome is kNone).
struct PickRefusal {
  Outcome outcome = Outcome::kNone;
  std::string text;
};
TabletIdentity PickOneTablet(IHidBackend& backend, const FrontEndOptions& options,
                             const std::vector<ProductEntry>& rows, PickRefusal* refusal);
// Whether `tablet` is one that --location and --serial (where given) name.
bool NamedByOptions(const FrontEndOptions& options, const PresentTablet& tablet);
