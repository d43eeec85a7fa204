// A build without an HTTP library: --dashboard is refused before any tablet is touched.
#include "app/cli/dashboard/StationDashboard.h"
#include "app/dialog/Outcomes.h"

int StartStationDashboard(const FrontEndOptions& options, std::unique_ptr<IRunEvents>* events,
                          std::unique_ptr<StationDashboard>* /*dashboard*/) {
  if (options.run.dashboardPort < 0)
    return 0;
  RunError error;
  error.text = "--dashboard: this program was not built with a dashboard";
  error.status = ExitStatusOf(Outcome::kUsage);
  (*events)->Failure(error);
  return error.status;
}
