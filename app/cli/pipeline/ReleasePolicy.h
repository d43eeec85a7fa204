#pragma once
// Releases compared before a tablet is touched and after it is back: a tablet in normal mode
// that already runs the image's release is left alone, one that runs a newer release is
// refused, and a tablet that comes back from its update must report the image's release.
#include <cstdint>
#include <string>
#include <vector>

#include "app/cli/pipeline/TabletListing.h"
#include "app/config/ProductEntry.h"
#include "app/dialog/Outcomes.h"

struct FrontEndOptions;

enum class ReleasePlan {
  kUpdate,        // the tablet is programmed
  kUpToDate,      // it runs the image's release: left alone
  kTabletNewer,   // it runs a newer release than the image's: refused
  kInBootloader,  // no release to compare: programmed (that is how it recovers)
};

struct ReleaseDecision {
  ReleasePlan plan = ReleasePlan::kUpdate;
  uint16_t tablet = 0;   // the release the tablet runs; 0: none known (in its bootloader)
  uint16_t image = 0;    // the image's release; 0: unknown (the comparison is off)
  int row = -1;          // the tablet's config.ini row (0-based); -1: no tablet seen
  std::string serial;    // its USB serial number; empty when unknown
  std::string location;  // where it was listed; empty: no tablet seen
};

// The release the image for `row` reports: the library image's, or --image-release for an
// --image file; 0 when unknown.
uint16_t ImageReleaseFor(const FrontEndOptions& options, const ProductEntry& row);
// The same for a run that programs an image file (`imageFile`: its release `given`, 0 when
// unknown) or the library's images.
uint16_t ImageReleaseOf(bool imageFile, uint16_t given, const ProductEntry& row);

// What a run does with `tablet`, under --reinstall and --allow-older.
ReleaseDecision DecideRelease(const FrontEndOptions& options, const std::vector<ProductEntry>& rows,
                              const PresentTablet& tablet);

// --list's words for a decision: "up to date (release 1.01)", "would update 1.00 -> 1.01",
// "older image refused (tablet 1.02, image 1.01)", "in its bootloader" (no release to compare:
// an update programs it).
std::string PlanText(const ReleaseDecision& decision);
// Its name in JSON: "update", "up-to-date", "tablet-newer", "bootloader".
std::string PlanName(ReleasePlan plan);

// The outcome that ends an update before anything is sent (kUpToDate, kTabletNewer), and its
// line; Outcome::kNone when the tablet is to be updated.
Outcome OutcomeBeforeUpdate(const ReleaseDecision& decision);
std::string TextBeforeUpdate(const ReleaseDecision& decision);

// After a confirmed return: the line of a tablet that reports `back` instead of the image's
// release `image`; empty when it matches, or when the image's release is unknown.
std::string WrongReleaseText(uint16_t back, uint16_t image);

// The note said once per run where the release after the update is not checked (an --image
// without --image-release, or --no-confirm); empty otherwise.
std::string ReleaseCheckNote(const FrontEndOptions& options);
