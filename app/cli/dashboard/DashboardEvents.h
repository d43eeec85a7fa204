#pragma once
// The station's events told twice: to the station's own renderer (text or JSON lines) as ever,
// then as JSON objects to the dashboard. Each call reaches the renderer first and unchanged, so
// the console output is the same with and without the dashboard.
//
// An event added to IRunEvents needs its line here too, or the renderer would miss it.
#include <memory>

#include "app/cli/render/RunEvents.h"

class DashboardHub;

class DashboardEvents final : public IRunEvents {
 public:
  DashboardEvents(std::unique_ptr<IRunEvents> renderer, DashboardHub& hub);

  int ProgressStep() const override;
  void Status(const std::string& location, const std::string& text) override;
  void Progress(const std::string& location, const std::string& stage, int percent, int done,
                int total) override;
  void Outcome(const std::string& location, int status, const std::string& text) override;
  void Error(const std::string& location, const std::string& text) override;
  void Failure(const RunError& error) override;
  void Note(const std::string& location, const std::string& text) override;
  void Tablet(const PresentTablet& tablet) override;
  void Summary(const std::string& location, int status, const std::string& text) override;
  void TabletSummary(const std::string& location, const std::string& serial, int status,
                     const std::string& text) override;
  void Finished(int status, int tablets, int failed) override;
  void Found(const std::string& location, uint16_t release, const std::string& serial) override;
  void Plan(const std::string& location, const TabletPlan& plan) override;
  void Restart(const std::string& location, const RestartConfirmation& how) override;
  void Watching() override;
  void StationEnded(int status, int tablets, int failed) override;

 private:
  std::unique_ptr<IRunEvents> m_renderer;
  DashboardHub& m_hub;
};
