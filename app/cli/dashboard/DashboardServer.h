#pragma once
// The dashboard's HTTP server (cpp-httplib): GET of a few fixed routes, nothing else, nothing
// from disk. / the page (with /dashboard.css and /dashboard.js), /events the run events as
// server-sent events, /api/state the present state as JSON, /metrics the figures for
// Prometheus. It runs on threads of its own, bounded in number, and reads the hub only.
#include <memory>
#include <string>

class DashboardHub;

class DashboardServer {
 public:
  explicit DashboardServer(DashboardHub& hub);
  ~DashboardServer();
  DashboardServer(const DashboardServer&) = delete;
  DashboardServer& operator=(const DashboardServer&) = delete;

  // Listens on `host`:`port` (0: a free port) and serves from then on; false and why when the
  // address cannot be taken.
  bool Start(const std::string& host, int port, std::string* error);
  // The port it listens on.
  int Port() const;
  // Ends every stream and stops serving (also on destruction).
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};
