#pragma once
// The station's figures in Prometheus' text exposition format (version 0.0.4), as /metrics
// serves them: updates by outcome name, tablets seen, each location's state, the update's
// duration as a histogram, and the dashboard's own clients.
#include <cstdint>
#include <string>

class StationState;

struct DashboardFigures {
  uint64_t clients = 0;         // live event streams
  uint64_t droppedClients = 0;  // streams dropped because they did not keep up
};

std::string MetricsText(const StationState& state, const DashboardFigures& dashboard);

// `value` as a label value: backslash, double quote and line feed escaped.
std::string MetricLabel(const std::string& value);
