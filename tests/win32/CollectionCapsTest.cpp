// Which collection of a tablet's interface the port keeps: the one whose reports carry the
// bootloader's frames, vendor-defined first, wherever the system lists it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "link/hid/win32/CollectionCaps.h"

namespace {
using win32hid::CollectionCaps;

// The first two values are the HID usage page and usage, followed by the two report lengths. A
// length of 65 is the report ID byte and 64 bytes of data; usage pages from 0xFF00 up are
// vendor-defined.
const CollectionCaps kMouse{0x0001, 0x0002, 5, 0};
const CollectionCaps kPen{0x000D, 0x0002, 10, 0};
const CollectionCaps kVendor{0xFF00, 0x0001, 65, 65};
const CollectionCaps kConsumer64{0x000C, 0x0001, 65, 65};  // fits, but no vendor page
const CollectionCaps kVendorSmall{0xFF01, 0x0001, 9, 9};
const CollectionCaps kVendorWithIds{0xFF00, 0x0001, 65, 65, true};  // takes no report ID 0

struct Case {
  const char* name;
  std::vector<std::string> paths;
  std::map<std::string, CollectionCaps> caps;  // absent: cannot be told
  std::vector<std::string> expected;
};

TEST(CollectionCapsTest, CollectionsThatCarryTheFramesComeFirstInTheirInterface) {
  const std::string a = "\\\\?\\hid#vid_1a2b&pid_3c01&mi_00&col01#8&1&0&0000#{g}";
  const std::string b = "\\\\?\\hid#vid_1a2b&pid_3c01&mi_00&col02#8&1&0&0001#{g}";
  // Written in capitals, unlike a and b: the rows that expect c to move ahead of them pass only if
  // interfaces are told apart without regard to case.
  const std::string c = "\\\\?\\HID#VID_1A2B&PID_3C01&MI_00&COL03#8&1&0&0002#{g}";
  const std::string other = "\\\\?\\hid#vid_046d&pid_c077#7&2&0&0000#{g}";
  const std::string single = "\\\\?\\hid#vid_1a2b&pid_3cff&col01#9&1&0&0000#{g}";
  const std::string otherCol1 = "\\\\?\\hid#vid_046d&pid_c52b&mi_01&col01#7&3&0&0000#{g}";
  const std::string otherCol2 = "\\\\?\\hid#vid_046d&pid_c52b&mi_01&col02#7&3&0&0001#{g}";
  // Reordering stays inside an interface, and an interface stands where its first collection was
  // listed. In the row about groups, otherCol1, a, otherCol2, b forms the pairs {otherCol1,
  // otherCol2} and {a, b}; the vendor collection of each pair goes first, which gives otherCol2,
  // otherCol1, b, a. Collections that do not fit keep their listed order, as a and b do behind c.
  const Case cases[] = {
      {"vendor collection last",
       {other, a, b, c},
       {{a, kMouse}, {b, kPen}, {c, kVendor}},
       {other, c, a, b}},
      {"already first", {c, a, b}, {{a, kMouse}, {b, kPen}, {c, kVendor}}, {c, a, b}},
      {"vendor page before another that fits",
       {a, b, c},
       {{a, kConsumer64}, {b, kMouse}, {c, kVendor}},
       {c, a, b}},
      {"none fits: as listed", {a, b, c}, {{a, kMouse}, {b, kPen}, {c, kVendorSmall}}, {a, b, c}},
      {"unknown caps last", {a, b}, {{b, kVendor}}, {b, a}},
      {"report IDs do not carry the frames",
       {a, b, c},
       {{a, kVendorWithIds}, {b, kMouse}, {c, kConsumer64}},
       {c, a, b}},
      {"groups keep their places",
       {otherCol1, a, otherCol2, b},
       {{otherCol1, kMouse}, {otherCol2, kVendor}, {a, kMouse}, {b, kVendor}},
       {otherCol2, otherCol1, b, a}},
      {"a lone collection is not opened", {single, other}, {}, {single, other}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> asked;
    // Takes the place of asking the system: it notes the path and returns false when the row holds
    // no caps for it. In the row where only b is known, that must put a last.
    const auto capsOf = [&](const std::string& path, CollectionCaps* caps) {
      asked.push_back(path);
      const auto found = test.caps.find(path);
      if (found == test.caps.end())
        return false;
      *caps = found->second;
      return true;
    };
    EXPECT_EQ(win32hid::OrderCollections(test.paths, capsOf), test.expected);
    // A path for which InterfaceOfCollection gives an empty string must not be asked about, so a
    // request for one fails the row.
    for (const std::string& path : asked)
      EXPECT_NE(win32hid::InterfaceOfCollection(path), "") << path;
  }
}

TEST(CollectionCapsTest, OnlySixtyFiveByteReportsBothWaysCarryTheFrames) {
  EXPECT_TRUE(win32hid::HasSixtyFiveByteReports(kVendor));
  EXPECT_TRUE(win32hid::HasSixtyFiveByteReports(kConsumer64));
  // Both lengths must be exactly 65: one direction alone (65 and 0, or 0 and 65) is refused, and
  // so are 64, one byte short, and 129, which is longer.
  for (const CollectionCaps& caps :
       {kMouse, kPen, kVendorSmall, CollectionCaps{0xFF00, 1, 65, 0},
        CollectionCaps{0xFF00, 1, 0, 65}, CollectionCaps{0xFF00, 1, 64, 64},
        CollectionCaps{0xFF00, 1, 129, 129}}) {
    EXPECT_FALSE(win32hid::HasSixtyFiveByteReports(caps))
        << caps.inputLength << "/" << caps.outputLength;
    EXPECT_NE(win32hid::FrameProblem("P", caps), "");
  }
  EXPECT_EQ(win32hid::FrameProblem("P", kVendor), "");
}

// Windows counts a report ID byte in the lengths either way; the caps of the items tell
// whether the collection uses report IDs.
TEST(CollectionCapsTest, ACollectionWithReportIdsDoesNotTakeTheFrames) {
  // An empty list or zeros alone mean no report IDs, while one nonzero value anywhere, such as the
  // 7 in {0, 0, 7}, means that the collection uses them.
  struct Case {
    std::vector<uint8_t> capsReportIds;
    bool usesIds;
  } cases[] = {{{}, false}, {{0}, false},      {{0, 0, 0, 0}, false},
               {{1}, true}, {{0, 0, 7}, true}, {{255, 0}, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(win32hid::UsesReportIds(c.capsReportIds), c.usesIds) << c.capsReportIds.size();
    CollectionCaps caps = kVendor;
    caps.reportIds = win32hid::UsesReportIds(c.capsReportIds);
    EXPECT_EQ(win32hid::TakesFrames(caps), !c.usesIds);
    EXPECT_EQ(win32hid::FrameProblem("P", caps).empty(), !c.usesIds);
  }
  EXPECT_EQ(win32hid::FrameProblem("P", kVendorWithIds),
            "the HID collection P cannot carry the bootloader's frames: its reports carry report "
            "IDs (a frame goes with report ID 0)");
  // Lengths that do not fit are named first.
  CollectionCaps small = kVendorSmall;
  small.reportIds = true;
  EXPECT_NE(win32hid::FrameProblem("P", small).find("input reports are 9 bytes"),
            std::string::npos);
}
}  // namespace
