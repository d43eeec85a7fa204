/*
 * Writes the whole metrics reply into one string from the state and figures it is given, keeping
 * nothing between calls. Each metric is a header followed by its samples. Outcome names and
 * locations come from events and go through MetricLabel; the state names are fixed words and are
 * written as they are.
 */
#include "app/cli/dashboard/MetricsText.h"

#include <cstdio>
#include <sstream>

#include "app/cli/dashboard/StationState.h"

namespace {
void Header(std::ostringstream& out, const char* name, const char* type, const char* help) {
  out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
}

// A number as Prometheus reads it: integers without a fraction, others with enough digits.
std::string Number(double value) {
  char text[32];
  // Ten significant digits hide the binary tail of a sum of tenths: 12.3 prints as "12.3", and the
  // bound 5 as "5".
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}
}  // namespace

std::string MetricLabel(const std::string& value) {
  std::string escaped;
  escaped.reserve(value.size());
  // One pass over the input, so the backslashes added here are not escaped a second time: a"b
  // becomes a\"b.
  for (char c : value) {
    if (c == '\\')
      escaped += "\\\\";
    else if (c == '"')
      escaped += "\\\"";
    else if (c == '\n')
      escaped += "\\n";
    else
      escaped += c;
  }
  return escaped;
}

std::string MetricsText(const StationState& state, const DashboardFigures& dashboard) {
  std::ostringstream out;
  Header(out, "varn_station_updates_total", "counter",
         "Tablets whose update ended at this station, by outcome name.");
  // A success is always there, at 0 before the first one, so a rate has a series from the start.
  if (state.ByOutcome().count("burn-success") == 0)
    out << "varn_station_updates_total{outcome=\"burn-success\"} 0\n";
  // The zero line above is written only when the map lacks that name, because the same series must
  // not appear twice in one reply.
  for (const auto& entry : state.ByOutcome())
    out << "varn_station_updates_total{outcome=\"" << MetricLabel(entry.first) << "\"} "
        << entry.second << '\n';

  Header(out, "varn_station_tablets_seen_total", "counter",
         "Tablets this station has seen to the end of their update (each summary line).");
  out << "varn_station_tablets_seen_total " << state.Counts().tablets << '\n';

  Header(out, "varn_station_location_state", "gauge",
         "Each location's state: 1 for the state it is in, 0 for the others.");
  // Every location gets a line for each state in kTileStates, exactly one of them 1. A state just
  // left therefore goes to 0 instead of keeping its old value or vanishing.
  for (const Tile& tile : state.Tiles()) {
    const std::string location = MetricLabel(tile.location);
    for (TileState each : kTileStates)
      out << "varn_station_location_state{location=\"" << location << "\",state=\""
          << TileStateName(each) << "\"} " << (each == tile.state ? 1 : 0) << '\n';
  }

  Header(out, "varn_station_update_duration_seconds", "histogram",
         "How long the updates that sent something to the tablet took, from the first event to "
         "the outcome.");
  // Prometheus wants each bucket to include the smaller ones, while StationState counts them
  // apart: counts of 2, 0 and 1 go out as 2, 2 and 3.
  uint64_t cumulative = 0;
  const std::vector<uint64_t>& buckets = state.DurationBuckets();
  for (size_t i = 0; i < kDurationBucketCount; ++i) {
    cumulative += buckets[i];
    out << "varn_station_update_duration_seconds_bucket{le=\"" << Number(kDurationBuckets[i])
        << "\"} " << cumulative << '\n';
  }
  // The slot past the last bound holds the longer updates. Adding it makes +Inf equal the count
  // written below, as the format requires, since StationState::Count raises one bucket and the
  // count together.
  cumulative += buckets[kDurationBucketCount];
  out << "varn_station_update_duration_seconds_bucket{le=\"+Inf\"} " << cumulative << '\n';
  out << "varn_station_update_duration_seconds_sum " << Number(state.DurationSum()) << '\n';
  out << "varn_station_update_duration_seconds_count " << state.DurationCount() << '\n';

  Header(out, "varn_station_dashboard_clients", "gauge", "Pages and clients following /events.");
  out << "varn_station_dashboard_clients " << dashboard.clients << '\n';
  Header(out, "varn_station_dashboard_dropped_clients_total", "counter",
         "Clients of /events dropped because they did not keep up.");
  out << "varn_station_dashboard_dropped_clients_total " << dashboard.droppedClients << '\n';
  return out.str();
}
