#pragma once
// The console program's window layer of one tablet's dialog: it hands the dialog's status
// texts, progress and message boxes to run events, labelled with the tablet's location, keeps
// the texts last shown, tells a watcher of new status texts, and ends progress output once the
// outcome is known. One per tablet, owned by that tablet's thread.
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "app/frontend/QueuedWindow.h"

class IRunEvents;

// The device-lost text of the console program, which has no OneKeyUpdate button to press.
constexpr char kDeviceLostConsoleText[] =
    "The device was removed during the update. Reconnect it and run VarnBootLoaderCli again.";
// A status text as the console program shows it: the dialog's, but the device-lost text above.
std::string ConsoleStatusText(const std::string& dialogText);

class EventWindow final : public QueuedWindow {
 public:
  EventWindow(IRunEvents& events, std::string location, bool progress);

  const std::string& Location() const { return m_location; }
  // The status text last written, as the console shows it.
  std::string LastStatus() const { return ConsoleStatusText(Control(ctl::kStatus).text); }
  std::string LastMessageBox() const { return m_lastMessageBox; }
  // No more progress output (the outcome is known).
  void StopProgress() { m_progress = false; }
  // The command in flight was answered and the update has its outcome: the progress of the
  // stage that was shown last, and of this one, is shown complete. `total`: what the
  // command's progress counts.
  void FinishProgress(int total);
  // The command `stage` (its name) was answered whole, out of `total`: shown at 100 % once,
  // however quickly it went (the progress timer may never have read it).
  void PassStage(const std::string& stage, int total);
  // Called with each new status text (owning thread).
  void SetStatusObserver(std::function<void(const std::string&)> observer) {
    m_statusObserver = std::move(observer);
  }
  // Called with each new status text before it is shown (owning thread).
  void SetStatusPreview(std::function<void(const std::string&)> preview) {
    m_statusPreview = std::move(preview);
  }
  // Names the stage the progress belongs to (the command in flight); owning thread.
  void SetStageSource(std::function<std::string()> source) { m_stageSource = std::move(source); }

 private:
  void OnItemTextChanged(int id, const std::string& text) override;
  void OnProgressMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void OnMessageBox(const std::string& text) override;
  // One reading of the progress bar, `pos` of `max`: shows the stage shown before complete
  // when the stage has changed (a command follows another only once it was answered), then
  // this reading when it is a new step.
  void TakeProgress(int pos, int max);
  // Reports one reading.
  void ShowProgress(const std::string& stage, int percent, int done, int total);
  void CompleteStage();
  std::string Stage() const { return m_stageSource ? m_stageSource() : std::string(); }

  IRunEvents& m_events;
  std::string m_location;
  bool m_progress;
  std::string m_shownStatus;
  int m_max = 0;
  std::string m_stage;  // of the last reading
  int m_stageMax = 0;
  int m_shownStep = -1;
  bool m_stageComplete = false;
  std::set<std::string> m_completed;  // the stages shown complete
  std::string m_lastMessageBox;
  std::function<void(const std::string&)> m_statusObserver;
  std::function<void(const std::string&)> m_statusPreview;
  std::function<std::string()> m_stageSource;
};
