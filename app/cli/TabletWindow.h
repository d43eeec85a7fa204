#pragma once
// What the console program's window layers share (the plain run's console window and the
// event window of --all and --json): the texts last shown, a watcher of new status texts, and
// an end to progress output once the outcome is known.
#include <functional>
#include <string>
#include <utility>

#include "app/frontend/QueuedWindow.h"

class TabletWindow : public QueuedWindow {
 public:
  std::string LastStatus() const { return Control(ctl::kStatus).text; }
  std::string LastMessageBox() const { return m_lastMessageBox; }
  // No more progress output (the outcome is known).
  virtual void StopProgress() = 0;
  // Called with each new status text (owning thread).
  void SetStatusObserver(std::function<void(const std::string&)> observer) {
    m_statusObserver = std::move(observer);
  }
  // Names the stage the progress belongs to (the command in flight); owning thread.
  void SetStageSource(std::function<std::string()> source) { m_stageSource = std::move(source); }

 protected:
  void TellStatusObserver(const std::string& text) {
    if (m_statusObserver)
      m_statusObserver(text);
  }
  void KeepMessageBox(const std::string& text) { m_lastMessageBox = text; }
  std::string Stage() const { return m_stageSource ? m_stageSource() : std::string(); }

 private:
  std::string m_lastMessageBox;
  std::function<void(const std::string&)> m_statusObserver;
  std::function<std::string()> m_stageSource;
};
