#pragma once
// The run events as JSON objects, as `--json` writes them one a line and the station's
// dashboard sends them to its pages. The objects are described in app/cli/README.md.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "app/cli/render/RunEvents.h"

using EventObject = nlohmann::ordered_json;

namespace eventobject {
EventObject Status(const std::string& location, const std::string& text);
EventObject Progress(const std::string& location, const std::string& stage, int percent, int done,
                     int total);
EventObject Outcome(const std::string& location, int status, const std::string& text);
EventObject Failure(const RunError& error);
EventObject Note(const std::string& location, const std::string& text);
EventObject Tablet(const PresentTablet& tablet);
EventObject Summary(const std::string& location, int status, const std::string& text);
EventObject TabletSummary(const std::string& location, const std::string& serial, int status,
                          const std::string& text);
EventObject Finished(int status, int tablets, int failed);
EventObject Found(const std::string& location, uint16_t release, const std::string& serial);
EventObject Plan(const std::string& location, const TabletPlan& plan);
EventObject Restart(const std::string& location, const RestartConfirmation& how);
EventObject Watching();
EventObject StationEnded(int status, int tablets, int failed);
}  // namespace eventobject
