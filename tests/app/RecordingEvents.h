#pragma once
// Run events kept in order for the tests, from any thread.
#include <mutex>
#include <string>
#include <vector>

#include "app/cli/RunEvents.h"

class RecordingEvents final : public IRunEvents {
 public:
  struct Event {
    std::string kind;  // status, progress, outcome, error, tablet, summary, finished
    std::string location;
    std::string text;
    int status = -1;
    PresentTablet tablet;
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
  void Tablet(const PresentTablet& tablet) override {
    Add("tablet", tablet.location, "", -1, tablet);
  }
  void Summary(const std::string& location, int status, const std::string& text) override {
    Add("summary", location, text, status);
  }
  void Finished(int status, int, int) override { Add("finished", "", "", status); }

  std::vector<Event> Of(const std::string& kind) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Event> found;
    for (const Event& e : m_events) {
      if (e.kind == kind)
        found.push_back(e);
    }
    return found;
  }
  std::vector<Event> All() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }

 private:
  void Add(const char* kind, const std::string& location, const std::string& text = "",
           int status = -1, const PresentTablet& tablet = PresentTablet()) {
    Event e;
    e.kind = kind;
    e.location = location;
    e.text = text;
    e.status = status;
    e.tablet = tablet;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(e);
  }
  mutable std::mutex m_mutex;
  std::vector<Event> m_events;
};
