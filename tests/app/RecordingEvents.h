#pragma once
// Run events kept in order for the tests, from any thread.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/cli/render/RunEvents.h"

class RecordingEvents final : public IRunEvents {
 public:
  struct Event {
    std::string kind;  // status, progress, outcome, error, note, tablet, summary, finished,
                       // found, watching, station-ended, restart
    std::string location;
    std::string text;
    int status = -1;
    PresentTablet tablet;
    bool confirmed = false;  // restart: the return was seen
  };

  void Status(const std::string& location, const std::string& text) override {
    Add("status", location, text);
  }
  void Progress(const std::string& location, const std::string&, int, int, int) override {
    Add("progress", location);
  }
  void Outcome(const std::string& location, int status, const std::string& text) override {
    Add("outcome", location, text, status);
  }
  void Error(const std::string& location, const std::string& text) override {
    Add("error", location, text);
  }
  void Note(const std::string& location, const std::string& text) override {
    Add("note", location, text);
  }
  void Tablet(const PresentTablet& tablet) override {
    Add("tablet", tablet.location, "", -1, tablet);
  }
  void Summary(const std::string& location, int status, const std::string& text) override {
    Add("summary", location, text, status);
  }
  // The serial number the summary names is its tablet's.
  void TabletSummary(const std::string& location, const std::string& serial, int status,
                     const std::string& text) override {
    PresentTablet tablet;
    tablet.serial = serial;
    Add("summary", location, text, status, tablet);
  }
  void Finished(int status, int, int) override { Add("finished", "", "", status); }
  void Found(const std::string& location, uint16_t, const std::string&) override {
    Add("found", location);
  }
  // The model as its text, the row as its status.
  void Plan(const std::string& location, const TabletPlan& plan) override {
    Add("plan", location, plan.model, plan.row);
  }
  // The restart's note, the RUN_APPLICATION frames written as its status, and whether the
  // return was seen.
  void Restart(const std::string& location, const RestartConfirmation& how) override {
    Add("restart", location, how.note, how.runApplications, PresentTablet(), how.confirmed);
  }
  void Watching() override { Add("watching", ""); }
  void StationEnded(int status, int tablets, int failed) override {
    Add("station-ended", "", std::to_string(tablets) + " " + std::to_string(failed), status);
  }

  std::vector<Event> Of(const std::string& kind) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Event> found;
    for (const Event& e : m_events) {
      if (e.kind == kind)
        found.push_back(e);
    }
    return found;
  }
  // The events of `kind` at `location`.
  std::vector<Event> Of(const std::string& kind, const std::string& location) const {
    std::vector<Event> found;
    for (const Event& e : Of(kind)) {
      if (e.location == location)
        found.push_back(e);
    }
    return found;
  }
  // Waits until `count` events of `kind` at `location` have come; false after `timeout`, a
  // bound only a hang reaches.
  bool WaitFor(const std::string& kind, const std::string& location, size_t count,
               std::chrono::seconds timeout = std::chrono::seconds(120)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_added.wait_for(lock, timeout, [&] {
      size_t n = 0;
      for (const Event& e : m_events)
        n += e.kind == kind && e.location == location ? 1 : 0;
      return n >= count;
    });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
  }
  // Waits until an event of `kind` at `location` whose text holds `part` has come.
  bool WaitForText(const std::string& kind, const std::string& location, const std::string& part,
                   std::chrono::seconds timeout = std::chrono::seconds(120)) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_added.wait_for(lock, timeout, [&] {
      for (const Event& e : m_events) {
        if (e.kind == kind && e.location == location && e.text.find(part) != std::string::npos)
          return true;
      }
      return false;
    });
  }
  std::vector<Event> All() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }

 private:
  void Add(const char* kind, const std::string& location, const std::string& text = "",
           int status = -1, const PresentTablet& tablet = PresentTablet(), bool confirmed = false) {
    Event e;
    e.kind = kind;
    e.location = location;
    e.text = text;
    e.status = status;
    e.tablet = tablet;
    e.confirmed = confirmed;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(e);
    m_added.notify_all();
  }
  mutable std::mutex m_mutex;
  std::condition_variable m_added;
  std::vector<Event> m_events;
};
