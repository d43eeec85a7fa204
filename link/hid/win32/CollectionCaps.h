#pragma once
// Which HID collection of a tablet carries the bootloader's frames: 64-byte reports plus the
// report ID byte in both directions, as HidP_GetCaps tells them. A USB interface with several
// top-level collections shows one device path per collection ("...&mi_00&col02#..."); the
// port keeps the first path that matches, so the collections of one interface are listed
// with those that carry the frames first (vendor-defined usage pages first among them). A
// collection whose items carry report IDs does not carry the frames (they go with ID 0).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace win32hid {

struct CollectionCaps {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  uint16_t inputLength = 0;  // bytes, report ID included
  uint16_t outputLength = 0;
  // Whether its items carry report IDs: then it takes no report ID 0 write, though Windows
  // counts an ID byte in the lengths either way.
  bool reportIds = false;
};

// Whether the input and output reports are 65 bytes long, report ID included: a 64-byte
// frame body each.
bool HasSixtyFiveByteReports(const CollectionCaps& caps);
// Whether any of a collection's caps records (the report IDs of its items) names a report ID.
bool UsesReportIds(const std::vector<uint8_t>& capsReportIds);
// Whether the collection carries the frames: 65-byte reports both ways, without report IDs.
bool TakesFrames(const CollectionCaps& caps);
// Empty when the collection carries the frames; else the reason, naming `path`.
std::string FrameProblem(const std::string& path, const CollectionCaps& caps);
// The text of `path` before its "&col" (ASCII case ignored); empty for a path without one.
std::string InterfaceOfCollection(const std::string& path);

// `paths` in the same order, except that within each group of collections of one interface
// (two or more paths with the same InterfaceOfCollection) those that carry frames come first,
// vendor-defined usage pages (0xFF00 and above) before others. `capsOf` is asked only for
// paths of such groups; a path whose caps it cannot tell comes last in its group.
std::vector<std::string> OrderCollections(
    const std::vector<std::string>& paths,
    const std::function<bool(const std::string& path, CollectionCaps* caps)>& capsOf);
// The same order by `rankOf` (lower first; equal ranks as listed), asked only for paths of
// such groups. With the usage pages the hardware IDs tell, the listing puts vendor-defined
// collections first without opening any.
std::vector<std::string> OrderCollectionsByRank(
    const std::vector<std::string>& paths,
    const std::function<int(const std::string& path)>& rankOf);

}  // namespace win32hid
