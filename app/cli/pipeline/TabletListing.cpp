/*
 * Turns the flat list of HID interfaces into at most one tablet per place. Each interface is keyed
 * by its location, compared with the normal identities of the rows, then with the bootloader ones,
 * and stored or dropped. An entry already stored in normal mode is final, while one stored as a
 * bootloader can still be replaced by a normal-mode match at the same place. The order of the rows
 * decides which row a shared identity gets.
 */
#include "app/cli/pipeline/TabletListing.h"

#include <algorithm>

#include "link/FrameCarrier.h"
#include "link/hid/HidBackend.h"

namespace {
// The cheap ID comparison comes first, so the backend is asked about the interface number only
// when vendor and product already fit.
bool Matches(IHidBackend& backend, const std::string& path, uint16_t vid, uint16_t pid, int rowVid,
             int rowPid, int rowMi) {
  return vid == rowVid && pid == rowPid && backend.InterfaceMatches(path, rowMi);
}
}  // namespace

std::vector<PresentTablet> FindPresentTablets(IHidBackend& backend,
                                              const std::vector<ProductEntry>& rows,
                                              std::vector<std::string>* refused) {
  std::vector<PresentTablet> tablets;
  if (!backend.Available())
    return tablets;
  for (const HidInterfaceInfo& info : backend.ListInterfaces()) {
    const std::string& path = info.path;
    // The location comes with the listing: a tablet that leaves meanwhile keeps it.
    std::string location = info.location;
    const bool hasLocation = !location.empty();
    if (!hasLocation)
      location = path;
    // Without a location the path is the key, so two such interfaces with different paths become
    // two entries.
    const auto known = std::find_if(tablets.begin(), tablets.end(),
                                    [&](const PresentTablet& t) { return t.location == location; });
    // A normal-mode match at a place already taken stays as it is; a later interface of the
    // same tablet cannot change it.
    if (known != tablets.end() && !known->bootloader)
      continue;
    if (!info.identityKnown)
      continue;
    const uint16_t vid = info.vendorId;
    const uint16_t pid = info.productId;
    PresentTablet found;
    found.release = info.releaseNumber;
    found.serial = info.serial;
    found.location = location;
    found.hasLocation = hasLocation;
    found.vendorId = vid;
    found.productId = pid;
    bool matched = false;
    for (size_t i = 0; i < rows.size() && !matched; ++i) {
      const ProductEntry& row = rows[i];
      if (Matches(backend, path, vid, pid, row.normalVid, row.normalPid, row.normalMi)) {
        found.bootloader = false;
        found.interfaceNumber = row.normalMi;
        found.row = static_cast<int>(i);
        matched = true;
      }
    }
    // Runs only when no normal row matched and the place is still free, so a second bootloader
    // interface never overwrites the first.
    for (size_t i = 0; i < rows.size() && !matched && known == tablets.end(); ++i) {
      const ProductEntry& row = rows[i];
      if (Matches(backend, path, vid, pid, row.bootVid, row.bootPid, row.bootMi)) {
        found.bootloader = true;
        found.interfaceNumber = row.bootMi;
        found.row = static_cast<int>(i);
        matched = true;
      }
    }
    // The other rows whose bootloader identity it shows too: its model is not known.
    for (size_t i = static_cast<size_t>(found.row) + 1; found.bootloader && i < rows.size(); ++i) {
      // Starts after the first match: if rows 0 and 2 share the identity, `row` is 0 and
      // `sharedRows` is {2}.
      const ProductEntry& row = rows[i];
      if (Matches(backend, path, vid, pid, row.bootVid, row.bootPid, row.bootMi))
        found.sharedRows.push_back(static_cast<int>(i));
    }
    if (!matched)
      continue;
    if (found.bootloader) {
      const std::string refusal = FrameRefusal(backend, info);
      if (!refusal.empty()) {
        if (refused != nullptr)
          refused->push_back(refusal);
        continue;
      }
    }
    // An occupied place can only hold a bootloader entry here, and `found` is then a normal-mode
    // match. `known` is still valid because nothing was added since the search.
    if (known != tablets.end())
      *known = found;
    else
      tablets.push_back(found);
  }
  return tablets;
}
