/*
 * Decides whether a HID collection can carry frames, and sorts device paths so that the
 * collections that can come ahead of their siblings. The length test feeds TakesFrames, which both
 * FrameProblem and the private Rank rely on. OrderCollections only turns caps into ranks;
 * OrderCollectionsByRank does the grouping and the sorting. No state is kept between calls, and
 * the caps or ranks come from the caller.
 */
#include "link/hid/win32/CollectionCaps.h"

#include <algorithm>
#include <map>

#include "link/hid/HidBackend.h"

namespace win32hid {
namespace {
std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

// 0 carries frames on a vendor-defined page, 1 carries frames, 2 does not or is unknown.
int Rank(const std::string& path,
         const std::function<bool(const std::string&, CollectionCaps*)>& capsOf) {
  CollectionCaps caps;
  if (!capsOf(path, &caps) || !TakesFrames(caps)) {
    return 2;
  }
  return caps.usagePage >= 0xFF00 ? 0 : 1;
}
}  // namespace

bool HasSixtyFiveByteReports(const CollectionCaps& caps) {
  return caps.inputLength == kHidReportSize && caps.outputLength == kHidReportSize;
}

// ID 0 means that an item has no report ID, so an empty list or one of zeros gives false, while
// {0, 3} gives true.
bool UsesReportIds(const std::vector<uint8_t>& capsReportIds) {
  return std::any_of(capsReportIds.begin(), capsReportIds.end(),
                     [](uint8_t id) { return id != 0; });
}

bool TakesFrames(const CollectionCaps& caps) {
  return HasSixtyFiveByteReports(caps) && !caps.reportIds;
}

std::string FrameProblem(const std::string& path, const CollectionCaps& caps) {
  if (TakesFrames(caps)) {
    return std::string();
  }
  // With the right lengths, report IDs are the only reason left; a collection with both problems
  // gets the length message below.
  if (HasSixtyFiveByteReports(caps)) {
    return "the HID collection " + path +
           " cannot carry the bootloader's frames: its reports carry report IDs (a frame goes "
           "with report ID 0)";
  }
  return "the HID collection " + path +
         " cannot carry the bootloader's frames: its input reports are " +
         std::to_string(caps.inputLength) + " bytes and its output reports " +
         std::to_string(caps.outputLength) + " bytes, report ID included (" +
         std::to_string(kHidReportSize) + " needed both ways)";
}

std::string InterfaceOfCollection(const std::string& path) {
  // Lowering ASCII letters keeps the length, so the offset found in the lowered copy also fits the
  // original. The result is lower case so that paths differing only in case share a group.
  const size_t at = LowerAscii(path).find("&col");
  return at == std::string::npos ? std::string() : LowerAscii(path.substr(0, at));
}

std::vector<std::string> OrderCollections(
    const std::vector<std::string>& paths,
    const std::function<bool(const std::string& path, CollectionCaps* caps)>& capsOf) {
  return OrderCollectionsByRank(paths,
                                [&capsOf](const std::string& path) { return Rank(path, capsOf); });
}

std::vector<std::string> OrderCollectionsByRank(
    const std::vector<std::string>& paths,
    const std::function<int(const std::string& path)>& rankOf) {
  std::map<std::string, size_t> groupSize;
  for (const std::string& path : paths) {
    const std::string group = InterfaceOfCollection(path);
    if (!group.empty()) {
      ++groupSize[group];
    }
  }
  // Each path is placed at its group's first position; within a group by rank, then as listed.
  struct Placed {
    size_t groupFirst;
    int rank;
    size_t index;
  };
  std::map<std::string, size_t> groupFirst;
  std::vector<Placed> placed;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string group = InterfaceOfCollection(paths[i]);
    // A path on its own uses its own index as its sort key, which no other group can have, so its
    // rank of 0 is never compared with another.
    if (group.empty() || groupSize[group] < 2) {
      placed.push_back({i, 0, i});
      continue;
    }
    // emplace leaves an existing entry alone, so each member gets the index of the first one
    // listed. For A&col01, B, A&col02 with ranks 2 and 0 for A, the keys are (0,2), (1,0), (0,0),
    // and the result is A&col02, A&col01, B.
    const size_t first = groupFirst.emplace(group, i).first->second;
    placed.push_back({first, rankOf(paths[i]), i});
  }
  // The comparison ignores the index, so equal ranks stay as listed only because the sort is
  // stable.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    if (a.groupFirst != b.groupFirst) {
      return a.groupFirst < b.groupFirst;
    }
    return a.rank < b.rank;
  });
  std::vector<std::string> ordered;
  ordered.reserve(paths.size());
  for (const Placed& p : placed) {
    ordered.push_back(paths[p.index]);
  }
  return ordered;
}

}  // namespace win32hid
