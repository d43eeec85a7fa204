#pragma once
// A window layer that hands the dialog's status texts, progress and message boxes to run
// events, labelled with one tablet's location. One per tablet, owned by that tablet's thread.
#include <functional>
#include <string>

#include "app/frontend/QueuedWindow.h"

class IRunEvents;

class EventWindow final : public QueuedWindow {
 public:
  EventWindow(IRunEvents& events, std::string location, bool progress);

  const std::string& Location() const { return m_location; }
  std::string LastStatus() const { return Control(ctl::kStatus).text; }
  std::string LastMessageBox() const { return m_lastMessageBox; }
  // No more progress events (the outcome is known).
  void StopProgress() { m_progress = false; }
  // Called with each new status text, before it is reported (owning thread).
  void SetStatusObserver(std::function<void(const std::string&)> observer) {
    m_statusObserver = std::move(observer);
  }

 private:
  void OnItemTextChanged(int id, const std::string& text) override;
  void OnProgressMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void OnMessageBox(const std::string& text) override;

  IRunEvents& m_events;
  std::string m_location;
  bool m_progress;
  std::string m_shownStatus;
  std::string m_lastMessageBox;
  std::function<void(const std::string&)> m_statusObserver;
  int m_max = 0;
  int m_shownTenth = -1;
};
