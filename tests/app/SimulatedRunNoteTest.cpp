// The first note of a simulated run says which identities the simulated tablets have.
#include <gtest/gtest.h>

#include <string>

#include "app/cli/pipeline/TabletNotes.h"

namespace {
// Every row goes through the same five identity values; only the count and the flag differ. The
// note is searched for the bracketed part alone, so the words around it may change freely.
TEST(SimulatedRunNote, SaysWhichIdentitiesTheTabletsTake) {
  const struct {
    unsigned count;
    bool identityGiven;
    const char* says;
  } cases[] = {
      {1, false, "(the identities of the first product in config.ini)"},
      {4, false,
       "(4 tablets, sim-0 to sim-3, taking the products of config.ini in turn: sim-0 the first, "
       "sim-1 the second, and so on)"},
      {1, true, "(tablet 1A2B:3C01 interface 2, bootloader 1A2B:3CFF)"},
      {3, true,
       "(3 tablets, sim-0 to sim-2, each tablet 1A2B:3C01 interface 2, bootloader "
       "1A2B:3CFF)"},
  };
  for (const auto& c : cases) {
    SimulateOptions simulate;
    simulate.enabled = true;
    simulate.count = c.count;
    simulate.identityGiven = c.identityGiven;
    // Set even where identityGiven is false, so those rows also show that the note goes by the
    // flag, not by the values. With the flag, 0x1A2B and 0x3C01 must read 1A2B:3C01.
    simulate.normalVid = 0x1A2B;
    simulate.normalPid = 0x3C01;
    simulate.normalMi = 2;
    simulate.bootVid = 0x1A2B;
    simulate.bootPid = 0x3CFF;
    const std::string note = TabletNotes::SimulatedRun(simulate);
    EXPECT_NE(note.find(c.says), std::string::npos) << note;
  }
}
}  // namespace
