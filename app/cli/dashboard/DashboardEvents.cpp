/*
 * Passes each run event to the wrapped renderer, then builds the matching JSON object and
 * publishes it to the hub, where it updates the station's state and joins the live streams.
 * Nothing is kept or filtered here. No lock spans the two calls, so events from different tablets'
 * threads may be ordered differently in the two outputs, while one thread's events keep their
 * order in both.
 */
#include "app/cli/dashboard/DashboardEvents.h"

#include <utility>

#include "app/cli/dashboard/DashboardHub.h"
#include "app/cli/render/EventObjects.h"

// The renderer is owned from here on; the hub is only referred to and must outlive this object.
DashboardEvents::DashboardEvents(std::unique_ptr<IRunEvents> renderer, DashboardHub& hub)
    : m_renderer(std::move(renderer)), m_hub(hub) {}

// A question rather than an event: the renderer alone answers it and the hub is told nothing.
int DashboardEvents::ProgressStep() const {
  return m_renderer->ProgressStep();
}

void DashboardEvents::Status(const std::string& location, const std::string& text) {
  m_renderer->Status(location, text);
  m_hub.Publish(eventobject::Status(location, text));
}

// Every call is published, so the callers alone decide how often progress reaches the streams.
void DashboardEvents::Progress(const std::string& location, const std::string& stage, int percent,
                               int done, int total) {
  m_renderer->Progress(location, stage, percent, done, total);
  m_hub.Publish(eventobject::Progress(location, stage, percent, done, total));
}

void DashboardEvents::Outcome(const std::string& location, int status, const std::string& text) {
  m_renderer->Outcome(location, status, text);
  m_hub.Publish(eventobject::Outcome(location, status, text));
}

// The dashboard has one form for errors, so a plain text error is wrapped in a RunError with its
// other fields left at their defaults. The renderer still gets it as Error, not as Failure.
void DashboardEvents::Error(const std::string& location, const std::string& text) {
  m_renderer->Error(location, text);
  RunError error;
  error.location = location;
  error.text = text;
  m_hub.Publish(eventobject::Failure(error));
}

// Here the caller's RunError goes to both sides with all the fields it carries.
void DashboardEvents::Failure(const RunError& error) {
  m_renderer->Failure(error);
  m_hub.Publish(eventobject::Failure(error));
}

void DashboardEvents::Note(const std::string& location, const std::string& text) {
  m_renderer->Note(location, text);
  m_hub.Publish(eventobject::Note(location, text));
}

void DashboardEvents::Tablet(const PresentTablet& tablet) {
  m_renderer->Tablet(tablet);
  m_hub.Publish(eventobject::Tablet(tablet));
}

void DashboardEvents::Summary(const std::string& location, int status, const std::string& text) {
  m_renderer->Summary(location, status, text);
  m_hub.Publish(eventobject::Summary(location, status, text));
}

void DashboardEvents::TabletSummary(const std::string& location, const std::string& serial,
                                    int status, const std::string& text) {
  m_renderer->TabletSummary(location, serial, status, text);
  m_hub.Publish(eventobject::TabletSummary(location, serial, status, text));
}

void DashboardEvents::Finished(int status, int tablets, int failed) {
  m_renderer->Finished(status, tablets, failed);
  m_hub.Publish(eventobject::Finished(status, tablets, failed));
}

void DashboardEvents::Found(const std::string& location, uint16_t release,
                            const std::string& serial) {
  m_renderer->Found(location, release, serial);
  m_hub.Publish(eventobject::Found(location, release, serial));
}

void DashboardEvents::Plan(const std::string& location, const TabletPlan& plan) {
  m_renderer->Plan(location, plan);
  m_hub.Publish(eventobject::Plan(location, plan));
}

void DashboardEvents::Restart(const std::string& location, const RestartConfirmation& how) {
  m_renderer->Restart(location, how);
  m_hub.Publish(eventobject::Restart(location, how));
}

void DashboardEvents::Watching() {
  m_renderer->Watching();
  m_hub.Publish(eventobject::Watching());
}

void DashboardEvents::StationEnded(int status, int tablets, int failed) {
  m_renderer->StationEnded(status, tablets, failed);
  m_hub.Publish(eventobject::StationEnded(status, tablets, failed));
}
