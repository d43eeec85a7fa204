// The metrics text: its figures agree with the events, and every label value is escaped.
#include "app/cli/dashboard/MetricsText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/cli/dashboard/StationState.h"

namespace {
// Compares whole lines, because a search within the text would let an expected "... 1" match a
// line ending in "... 12".
bool HasLine(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string each; std::getline(in, each);) {
    if (each == line)
      return true;
  }
  return false;
}

TEST(MetricsTextTest, FiguresFollowTheEndedUpdates) {
  StationState state;
  // The time is handed to Apply with the event, so durations come from these numbers and not from
  // a clock: sim-0 is found at 0 and ends at 12000, which makes 12 s.
  const auto apply = [&](int64_t ms, const char* json) {
    state.Apply(EventObject::parse(json), ms);
  };
  apply(0, R"({"event":"found","location":"sim-0","release":"1.00"})");
  apply(
      12000,
      R"({"event":"summary","location":"sim-0","status":0,"name":"burn-success","text":"Burn success."})");
  apply(0, R"({"event":"found","location":"sim-1","release":"1.00"})");
  apply(70000,
        R"({"event":"summary","location":"sim-1","status":11,"name":"device-lost","text":"gone"})");
  // No found event comes before this summary. It counts as an outcome and as a tablet seen, but
  // adds nothing to the histogram.
  apply(
      0,
      R"({"event":"summary","location":"sim-2","status":0,"name":"up-to-date","text":"up to date"})");
  // Progress without an end: sim-3 shows as working, yet the tablets seen stay at 3.
  apply(
      0,
      R"({"event":"progress","location":"sim-3","stage":"ERASE_FLASH","percent":33,"done":1,"total":3})");
  DashboardFigures figures;
  figures.clients = 2;
  figures.droppedClients = 1;
  const std::string text = MetricsText(state, figures);

  // Buckets are cumulative: 12 s is first counted at le="20" and stays in the later ones, 70 s
  // joins at le="90", and +Inf equals the count of 2. The sum is 12 + 70 = 82. A location has a
  // line for its present state with 1 and lines with 0 for states it isn't in, as sim-0 shows with
  // done and failed.
  const char* const lines[] = {
      "# TYPE varn_station_updates_total counter",
      "varn_station_updates_total{outcome=\"burn-success\"} 1",
      "varn_station_updates_total{outcome=\"device-lost\"} 1",
      "varn_station_updates_total{outcome=\"up-to-date\"} 1",
      "varn_station_tablets_seen_total 3",
      "varn_station_location_state{location=\"sim-0\",state=\"done\"} 1",
      "varn_station_location_state{location=\"sim-0\",state=\"failed\"} 0",
      "varn_station_location_state{location=\"sim-1\",state=\"failed\"} 1",
      "varn_station_location_state{location=\"sim-2\",state=\"left-alone\"} 1",
      "varn_station_location_state{location=\"sim-3\",state=\"working\"} 1",
      "# TYPE varn_station_update_duration_seconds histogram",
      // 12 s and 70 s: the up-to-date tablet had nothing sent and takes no part.
      "varn_station_update_duration_seconds_bucket{le=\"10\"} 0",
      "varn_station_update_duration_seconds_bucket{le=\"20\"} 1",
      "varn_station_update_duration_seconds_bucket{le=\"60\"} 1",
      "varn_station_update_duration_seconds_bucket{le=\"90\"} 2",
      "varn_station_update_duration_seconds_bucket{le=\"+Inf\"} 2",
      "varn_station_update_duration_seconds_sum 82",
      "varn_station_update_duration_seconds_count 2",
      "varn_station_dashboard_clients 2",
      "varn_station_dashboard_dropped_clients_total 1",
  };
  for (const char* line : lines)
    EXPECT_TRUE(HasLine(text, line)) << line << "\nin:\n" << text;
}

TEST(MetricsTextTest, ASuccessSeriesIsThereBeforeTheFirstUpdate) {
  // The success counter is written as 0 from the start, so that a scraper sees the step from 0 to
  // 1 and not a series that first appears at 1.
  const std::string text = MetricsText(StationState(), DashboardFigures());
  EXPECT_TRUE(HasLine(text, "varn_station_updates_total{outcome=\"burn-success\"} 0")) << text;
  EXPECT_TRUE(HasLine(text, "varn_station_update_duration_seconds_count 0")) << text;
}

TEST(MetricsTextTest, LabelValuesAreEscaped) {
  const struct {
    const char* value;
    // The label without its surrounding quotes. A quote, a backslash and a line feed each become
    // two characters, so a"b grows from three characters to four, and plain text passes unchanged.
    const char* label;
  } cases[] = {
      {"1-2.3", "1-2.3"},
      {"a\"b", "a\\\"b"},
      {"back\\slash", "back\\\\slash"},
      {"two\nlines", "two\\nlines"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MetricLabel(c.value), c.label) << c.value;

  StationState state;
  // The same escaping checked through the full text: a raw line feed in the location would split
  // the series over two lines, and HasLine would find neither as expected.
  state.Apply(eventobject::Status("odd\"place\n", "find device..."), 0);
  EXPECT_TRUE(
      HasLine(MetricsText(state, DashboardFigures()),
              "varn_station_location_state{location=\"odd\\\"place\\n\",state=\"working\"} 1"));
}
}  // namespace
