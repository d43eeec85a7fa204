#pragma once
// What the console program's window layers share (the plain run's console window and the
// event window of --all and --json): the texts last shown, a watcher of new status texts, and
// an end to progress output once the outcome is known.
#include <functional>
#include <string>
#include <utility>

#include "app/frontend/QueuedWindow.h"

// The device-lost text of the console program, which has no OneKeyUpdate button to press.
constexpr char kDeviceLostConsoleText[] =
    "The device was removed during the update. Reconnect it and run VarnBootLoaderCli again.";
// A status text as the console program shows it: the dialog's, but the device-lost text above.
std::string ConsoleStatusText(const std::string& dialogText);

class TabletWindow : public QueuedWindow {
 public:
  // The status text last written, as the console shows it.
  std::string LastStatus() const { return ConsoleStatusText(Control(ctl::kStatus).text); }
  std::string LastMessageBox() const { return m_lastMessageBox; }
  // No more progress output (the outcome is known).
  virtual void StopProgress() = 0;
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

 protected:
  void TellStatusPreview(const std::string& text) {
    if (m_statusPreview)
      m_statusPreview(text);
  }
  void TellStatusObserver(const std::string& text) {
    if (m_statusObserver)
      m_statusObserver(text);
  }
  void KeepMessageBox(const std::string& text) { m_lastMessageBox = text; }
  std::string Stage() const { return m_stageSource ? m_stageSource() : std::string(); }
  // One reading of the progress bar, `pos` of `max`: shows the stage shown before complete
  // when the stage has changed (a command follows another only once it was answered), then
  // this reading when it is a new step.
  void TakeProgress(int pos, int max);
  // How many percent make a step worth showing.
  virtual int ProgressStep() const { return 10; }
  // Shows one reading; `completed`: the stage's command was answered.
  virtual void ShowProgress(const std::string& stage, int percent, int done, int total,
                            bool completed) = 0;

 private:
  void CompleteStage();

  std::string m_stage;  // of the last reading
  int m_stageMax = 0;
  int m_shownStep = -1;
  bool m_stageComplete = false;
  std::string m_lastMessageBox;
  std::function<void(const std::string&)> m_statusObserver;
  std::function<void(const std::string&)> m_statusPreview;
  std::function<std::string()> m_stageSource;
};
