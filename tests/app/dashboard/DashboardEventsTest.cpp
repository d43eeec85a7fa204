// The dashboard beside the station's renderer: every event reaches the renderer unchanged and
// the dashboard's state as well; the hub's state and its history records as /api/state gives.
#include "app/cli/dashboard/DashboardEvents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/cli/dashboard/DashboardHub.h"
#include "app/cli/dashboard/HistoryTail.h"
#include "tests/app/RecordingEvents.h"

namespace {
// Drives one call of each kind through DashboardEvents, then checks both receivers: the renderer
// by the order of kinds, the hub by its parsed state.
TEST(DashboardEventsTest, EveryEventReachesTheRendererAndTheDashboard) {
  DashboardHub::Settings settings;
  settings.clock = [] { return int64_t{0}; };
  DashboardHub hub(settings);
  auto recording = std::make_unique<RecordingEvents>();
  // Taken before the move below; it stays valid because the recorder lives on inside the events
  // object.
  RecordingEvents& renderer = *recording;
  DashboardEvents events(std::move(recording), hub);

  events.Watching();
  events.Status("sim-0", "find device...");
  events.Found("sim-0", 0x0100, "S0");
  TabletPlan plan;
  plan.model = "1A2B:3C01";
  // Counted from zero here, while the tile shows "row 1".
  plan.row = 0;
  plan.imageRelease = 0x0101;
  events.Plan("sim-0", plan);
  events.Progress("sim-0", "PROGRAM_FLASH", 50, 1394, 2788);
  events.Note("sim-0", "a note");
  events.Error("sim-0", "an error");
  RestartConfirmation back;
  back.confirmed = true;
  back.release = 0x0101;
  events.Restart("sim-0", back);
  events.Outcome("sim-0", 0, "Burn success.");
  events.TabletSummary("sim-0", "S0", 0, "Burn success.");
  // A second place, so the state must keep two tiles and count a refusal apart from the update.
  events.Summary("sim-1", 20, "older image refused");
  events.StationEnded(15, 2, 1);

  const std::vector<std::string> kinds = {"watching", "status",  "found",   "plan",
                                          "progress", "note",    "error",   "restart",
                                          "outcome",  "summary", "summary", "station-ended"};
  std::vector<std::string> seen;
  for (const RecordingEvents::Event& event : renderer.All())
    seen.push_back(event.kind);
  EXPECT_EQ(seen, kinds);

  const nlohmann::json state = nlohmann::json::parse(hub.StateJson());
  // The sequence grows by one per event, here to 12.
  EXPECT_EQ(state["sequence"], kinds.size());
  EXPECT_EQ(state["ended"], true);
  // Status 0 reaches the hub for sim-0 through both Outcome and TabletSummary, yet the tablet
  // counts once.
  EXPECT_EQ(state["counts"]["updated"], 1);
  EXPECT_EQ(state["counts"]["refused"], 1);
  ASSERT_EQ(state["tiles"].size(), 2u);
  EXPECT_EQ(state["tiles"][0]["state"], "done");
  // The high byte is the major number and the low byte has two digits: 0x0101 reads "1.01".
  EXPECT_EQ(state["tiles"][0]["release_after"], "1.01");
  EXPECT_EQ(state["tiles"][0]["serial"], "S0");
  EXPECT_EQ(state["tiles"][0]["model"], "1A2B:3C01 (row 1)");
  EXPECT_EQ(state["tiles"][0]["image_release"], "1.01");
  EXPECT_EQ(state["tiles"][1]["state"], "refused");
}

// Reads a short stretch at the end of a file of 50 records and expects the last three, oldest
// first.
TEST(DashboardEventsTest, TheLatestHistoryRecordsComeFromTheFilesEnd) {
  const std::string path = ::testing::TempDir() + "dashboard-history.jsonl";
  {
    std::ofstream out(path, std::ios::binary);
    // Stopping at 50 keeps the seconds within 10 to 59.
    for (int i = 0; i < 50; ++i)
      out << R"({"time":"2026-03-01T14:30:)" << (10 + i) << R"(Z","location":"sim-0","serial":"S)"
          << i << R"(","status":0,"name":"burn-success"})" << '\n';
    // The newline is there but the JSON is not closed, so this line must neither be returned nor
    // use up one of the three places.
    out << "{\"time\":\"unfinished\n";  // a writer killed mid-line
  }
  // A window that cuts a record in two: the cut one is passed over.
  const std::vector<nlohmann::json> records = LatestHistoryRecords(path, 3, 400);
  // The last 400 bytes hold the 20-byte broken line, three 99-byte records (S47 to S49) and 83
  // bytes of S46.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["serial"], "S47");
  EXPECT_EQ(records[2]["serial"], "S49");
  // A file that does not exist gives an empty list.
  EXPECT_TRUE(LatestHistoryRecords(path + ".none", 3).empty());
  std::remove(path.c_str());
}
}  // namespace
