/*
 * Sets up the hub and the server, starts listening, and only then puts DashboardEvents around the
 * caller's events object. In that order a failed start leaves the caller's renderer in place, and
 * the reason is reported through it. On success the caller owns both the wrapped events and the
 * dashboard.
 */
#include "app/cli/dashboard/StationDashboard.h"

#include <utility>

#include "app/cli/dashboard/DashboardEvents.h"
#include "app/cli/dashboard/DashboardHub.h"
#include "app/cli/dashboard/DashboardServer.h"
#include "app/cli/history/HistoryFile.h"
#include "app/dialog/Outcomes.h"

namespace {
// The hub is declared before the server because members are destroyed in reverse order: the
// server, which was given a reference to the hub, goes first.
class ServedDashboard final : public StationDashboard {
 public:
  explicit ServedDashboard(DashboardHub::Settings settings)
      : hub(std::move(settings)), server(hub) {}
  DashboardHub hub;
  DashboardServer server;
};

// The options decide first: no history, then a named file, then the default place. The default is
// looked up without making its folder, since the dashboard only reads; a failure there is not
// reported.
std::string HistoryPathOf(const FrontEndOptions& options) {
  if (options.run.history.none)
    return std::string();
  if (!options.run.history.file.empty())
    return options.run.history.file;
  std::string error;
  return DefaultHistoryPath(&error, false);
}

std::string UrlOf(const std::string& host, int port) {
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/";
}
}  // namespace

int StartStationDashboard(const FrontEndOptions& options, std::unique_ptr<IRunEvents>* events,
                          std::unique_ptr<StationDashboard>* dashboard) {
  const ConsoleRunOptions& run = options.run;
  if (run.dashboardPort < 0)
    return 0;
  DashboardHub::Settings settings;
  settings.historyPath = HistoryPathOf(options);
  // Made on the heap, so the hub keeps its address when ownership moves to the caller at the end.
  auto served = std::make_unique<ServedDashboard>(std::move(settings));
  std::string why;
  if (!served->server.Start(run.dashboardHost, run.dashboardPort, &why)) {
    RunError error;
    error.text = "--dashboard: " + why;
    error.status = ExitStatusOf(Outcome::kUsage);
    (*events)->Failure(error);
    return error.status;
  }
  *events = std::make_unique<DashboardEvents>(std::move(*events), served->hub);
  const bool loopback = run.dashboardHost.rfind("127.", 0) == 0 || run.dashboardHost == "::1" ||
                        run.dashboardHost == "localhost";
  (*events)->Note("", "dashboard at " + UrlOf(run.dashboardHost, served->server.Port()) +
                          (loopback ? " (this machine only)"
                                    : ": listening on " + run.dashboardHost +
                                          ", beyond this machine: anyone who reaches it can "
                                          "read the station"));
  *dashboard = std::move(served);
  return 0;
}
