#pragma once
// --watch --dashboard: the station's dashboard for the life of the run. It takes the station's
// renderer and gives back the events object that feeds both; then it listens and says where.
#include <memory>

#include "app/cli/render/RunEvents.h"
#include "app/frontend/FrontEndOptions.h"

class StationDashboard {
 public:
  virtual ~StationDashboard() = default;
};

// Without --dashboard: 0, nothing changed. Else wraps `*events` and starts serving, or tells why
// it cannot (an address in use; a build without a dashboard) and returns the status the run
// ends with.
int StartStationDashboard(const FrontEndOptions& options, std::unique_ptr<IRunEvents>* events,
                          std::unique_ptr<StationDashboard>* dashboard);
