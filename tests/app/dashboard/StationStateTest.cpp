// The dashboard's state model: event sequences, as the station emits them, and the tiles and
// counts they leave.
#include "app/cli/dashboard/StationState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// One event and the time at which the model receives it. Times are relative to the case's own
// start, and only their differences reach the tiles.
struct Timed {
  int64_t ms;
  // The raw strings use the delimiter j because some texts contain a closing parenthesis followed
  // by a quote, as in "(release 1.01)", which would end a plain raw string early.
  const char* json;
};

// The tile expected once all of a case's events are applied; what the tile showed in between is
// not checked.
struct TileEnd {
  const char* location;
  TileState state;
  const char* name;     // "" for none
  const char* model;    // "" for none
  const char* release;  // before
  const char* after;    // as it came back
  // Tenths of a second: in the first case the status at 0 starts the time, not the found event at
  // 100, so the end at 42000 gives 420 and not 419. The up-to-date and refused tiles, whose first
  // event is already the outcome, also expect -1.
  int64_t seconds10;    // -1: not ended
  // Expected for the failed and refused tiles; tiles that are done, left alone or still under way
  // show none.
  bool hint;            // a "what to do" is shown
};

struct Case {
  const char* what;
  std::vector<Timed> events;
  std::vector<TileEnd> tiles;
  // Filled by position, so reordering the fields of ShiftCounts would change what the rows mean
  // without a compile error. In each row the last number, the tablets, is the sum of the four
  // before it: a tablet still being worked on is not counted yet.
  ShiftCounts counts;
  // Can be lower than the number of tablets. In these rows an ended tablet counts here when a
  // found event came first, so the lost device does and the up-to-date one doesn't.
  uint64_t durations;  // updates that go into the duration histogram
};

// The note of a tablet found, as the station gives it by default, and the update's plan.
const char kFoundNote[] =
    R"j({"event":"note","location":"sim-0","text":"tablet found: 1A2B:3C01 interface 2, release 1.00, row 1, location sim-0, serial S0; asking it to restart into its bootloader"})j";
// The tile's model joins two fields of this event: "1A2B:3C01" and row 1 become "1A2B:3C01 (row
// 1)".
const char kPlan[] =
    R"j({"event":"plan","location":"sim-0","model":"1A2B:3C01","row":1,"image_release":"1.01"})j";

// An outcome and its summary count as one tablet, and the summary decides: at 8000 the outcome
// says burn-success, the summary then says wrong-release with status 21, and the tile ends as
// failed. With the earlier success at that place this gives one updated, one failed, two tablets.
const std::vector<Case>& Cases() {
  // A new status at a place whose update has ended starts its tile afresh: when the updated tablet
  // comes back at 9000, its release, name and seconds are cleared, while the counts stay at one
  // updated and one tablet.
  static const std::vector<Case> cases = {
      {"an update that succeeds",
       {{0, R"j({"event":"watching"})j"},
        {0, R"j({"event":"status","location":"sim-0","text":"find device..."})j"},
        {100, R"j({"event":"found","location":"sim-0","release":"1.00","serial":"S0"})j"},
        {100, kFoundNote},
        {100, kPlan},
        {2000,
         R"j({"event":"progress","location":"sim-0","stage":"ERASE_FLASH","percent":33,"done":1,"total":3})j"},
        {9000,
         R"j({"event":"progress","location":"sim-0","stage":"PROGRAM_FLASH","percent":50,"done":1394,"total":2788})j"},
        {40000,
         R"j({"event":"restart","location":"sim-0","confirmed":true,"run_application":1,"release":"1.01"})j"},
        {42000,
         R"j({"event":"outcome","location":"sim-0","status":0,"name":"burn-success","text":"Burn success."})j"},
        {42000,
         R"j({"event":"summary","location":"sim-0","serial":"S0","status":0,"name":"burn-success","text":"Burn success."})j"}},
       {{"sim-0", TileState::kDone, "burn-success", "1A2B:3C01 (row 1)", "1.00", "1.01", 420,
         false}},
       {1, 0, 0, 0, 1},
       1},
      {"a tablet being programmed",
       {{0, R"j({"event":"found","location":"1-2.3","release":"1.00"})j"},
        {5000,
         R"j({"event":"progress","location":"1-2.3","stage":"PROGRAM_FLASH","percent":20,"done":558,"total":2788})j"}},
       {{"1-2.3", TileState::kWorking, "", "", "1.00", "", -1, false}},
       {0, 0, 0, 0, 0},
       0},
      {"found, nothing programmed yet",
       {{0, R"j({"event":"found","location":"sim-0","release":"1.00","serial":"S0"})j"},
        {0, kFoundNote},
        {0, kPlan}},
       {{"sim-0", TileState::kFound, "", "1A2B:3C01 (row 1)", "1.00", "", -1, false}},
       {0, 0, 0, 0, 0},
       0},
      {"up to date, left alone; a newer one refused; one pulled out",
       {{0,
         R"j({"event":"outcome","location":"sim-1","status":0,"name":"up-to-date","text":"up to date (release 1.01)"})j"},
        {0,
         R"j({"event":"summary","location":"sim-1","status":0,"name":"up-to-date","text":"up to date (release 1.01)"})j"},
        {0,
         R"j({"event":"outcome","location":"sim-2","status":20,"name":"tablet-newer","text":"older image refused"})j"},
        {0,
         R"j({"event":"summary","location":"sim-2","status":20,"name":"tablet-newer","text":"older image refused"})j"},
        {0, R"j({"event":"found","location":"sim-3","release":"1.00"})j"},
        {3000,
         R"j({"event":"outcome","location":"sim-3","status":11,"name":"device-lost","text":"The device was removed"})j"},
        {3000,
         R"j({"event":"summary","location":"sim-3","status":11,"name":"device-lost","text":"The device was removed"})j"}},
       {{"sim-1", TileState::kLeftAlone, "up-to-date", "", "", "", -1, false},
        {"sim-2", TileState::kRefused, "tablet-newer", "", "", "", -1, true},
        {"sim-3", TileState::kFailed, "device-lost", "", "1.00", "", 30, true}},
       {0, 1, 1, 1, 3},
       1},
      {"a second tablet at the same place, and the station's last word over the outcome's",
       {{0, R"j({"event":"status","location":"sim-0","text":"find device..."})j"},
        {1000,
         R"j({"event":"outcome","location":"sim-0","status":0,"name":"burn-success","text":"Burn success."})j"},
        {1000,
         R"j({"event":"summary","location":"sim-0","status":0,"name":"burn-success","text":"Burn success."})j"},
        {5000, R"j({"event":"status","location":"sim-0","text":"find device..."})j"},
        {5000, R"j({"event":"found","location":"sim-0","release":"1.00","serial":"S9"})j"},
        {8000,
         R"j({"event":"outcome","location":"sim-0","status":0,"name":"burn-success","text":"Burn success."})j"},
        {8000,
         R"j({"event":"summary","location":"sim-0","serial":"S9","status":21,"name":"wrong-release","text":"programmed and verified, but the tablet reports release 1.00, not 1.01"})j"}},
       {{"sim-0", TileState::kFailed, "wrong-release", "", "1.00", "", 30, true}},
       {1, 1, 0, 0, 2},
       1},
      {"a tablet updated before comes back: left alone, not counted again",
       {{0, R"j({"event":"found","location":"sim-0","release":"1.00"})j"},
        {1000,
         R"j({"event":"summary","location":"sim-0","status":0,"name":"burn-success","text":"Burn success."})j"},
        {9000,
         R"j({"event":"status","location":"sim-0","text":"updated and verified here before (serial S0): left alone until it is unplugged"})j"}},
       {{"sim-0", TileState::kLeftAlone, "", "", "", "", -1, false}},
       {1, 0, 0, 0, 1},
       1},
      {"events of no location only mark the station",
       {{0, R"j({"event":"watching"})j"},
        {0, R"j({"event":"note","text":"simulated run"})j"},
        {0,
         R"j({"event":"finished","status":0,"name":"burn-success","tablets":0,"failed":0,"watch":true})j"}},
       {},
       {0, 0, 0, 0, 0},
       0},
  };
  return cases;
}

TEST(StationStateTest, EventSequencesLeaveTheirTilesAndCounts) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // A fresh state for each case, since counts add up over the life of the object.
    StationState state;
    for (const Timed& event : c.events)
      state.Apply(EventObject::parse(event.json), event.ms);
    const std::vector<Tile> tiles = state.Tiles();
    // Must stop the test on a mismatch, because the loop below indexes the expected tiles by the
    // same i. Tiles are matched by position, so a case with several locations lists them in the
    // model's sort order.
    ASSERT_EQ(tiles.size(), c.tiles.size());
    for (size_t i = 0; i < tiles.size(); ++i) {
      const TileEnd& want = c.tiles[i];
      SCOPED_TRACE(want.location);
      EXPECT_EQ(tiles[i].location, want.location);
      // Compared through their names so that a failure prints words instead of enum values.
      EXPECT_STREQ(TileStateName(tiles[i].state), TileStateName(want.state));
      EXPECT_EQ(tiles[i].name, want.name);
      EXPECT_EQ(tiles[i].model, want.model);
      EXPECT_EQ(tiles[i].release, want.release);
      EXPECT_EQ(tiles[i].releaseAfter, want.after);
      EXPECT_EQ(tiles[i].seconds10, want.seconds10);
      // The advice depends on both the state and the outcome's name, so both are passed as the
      // tile holds them.
      EXPECT_EQ(!WhatToDo(tiles[i].state, tiles[i].name).empty(), want.hint);
    }
    EXPECT_EQ(state.Counts().updated, c.counts.updated);
    EXPECT_EQ(state.Counts().failed, c.counts.failed);
    EXPECT_EQ(state.Counts().refused, c.counts.refused);
    EXPECT_EQ(state.Counts().leftAlone, c.counts.leftAlone);
    EXPECT_EQ(state.Counts().tablets, c.counts.tablets);
    EXPECT_EQ(state.DurationCount(), c.durations);
  }
}

// The model and the image's release are the pipeline's plan, not read from a note's wording.
TEST(StationStateTest, TheModelAndTheImagesReleaseComeFromThePlan) {
  StationState state;
  state.Apply(EventObject::parse(kFoundNote), 0);
  // Only the plan holds 1.01; the note's 1.00 is the release the tablet was found with.
  state.Apply(EventObject::parse(kPlan), 0);
  const std::vector<Tile> tiles = state.Tiles();
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0].model, "1A2B:3C01 (row 1)");
  EXPECT_EQ(tiles[0].imageRelease, "1.01");
}

TEST(StationStateTest, TilesKeepTheOrderOfTheirLocationsNumbersAsNumbers) {
  StationState state;
  // Fed in mixed order. Plain text order would put "sim-10" before "sim-2" and "1-2.10" before
  // "1-2.3". In "sim-02x" the digits count as 2, equal to those of "sim-2", so the x left over
  // places it after "sim-2" and still before "sim-10".
  for (const char* location : {"sim-10", "sim-2", "1-2.10", "1-2.3", "sim-1", "sim-02x"})
    state.Apply(eventobject::Status(location, "find device..."), 0);
  std::vector<std::string> order;
  for (const Tile& tile : state.Tiles())
    order.push_back(tile.location);
  EXPECT_EQ(order,
            (std::vector<std::string>{"1-2.3", "1-2.10", "sim-1", "sim-2", "sim-02x", "sim-10"}));
}
}  // namespace
