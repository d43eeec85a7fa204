#include "app/cli/pipeline/EventWindow.h"

#include <algorithm>

#include "app/cli/render/RunEvents.h"
#include "app/dialog/StatusTexts.h"

EventWindow::EventWindow(IRunEvents& events, std::string location, bool progress)
    : m_events(events), m_location(std::move(location)), m_progress(progress) {}

void EventWindow::OnItemTextChanged(int id, const std::string& text) {
  if (id != ctl::kStatus || text == m_shownStatus)
    return;
  m_shownStatus = text;
  if (m_statusPreview)
    m_statusPreview(text);
  if (m_statusObserver)
    m_statusObserver(text);  // before it is reported
  m_events.Status(m_location, ConsoleStatusText(text));
}

void EventWindow::OnProgressMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!m_progress)
    return;
  if (message == PBM_SETRANGE) {
    m_max = static_cast<int>((static_cast<uintptr_t>(lParam) >> 16) & 0xFFFF);
    return;
  }
  if (message != PBM_SETPOS || m_max <= 0)
    return;
  TakeProgress(std::min(static_cast<int>(wParam), m_max), m_max);
}

void EventWindow::ShowProgress(const std::string& stage, int percent, int done, int total) {
  if (m_progress)
    m_events.Progress(m_location, stage, percent, done, total);
}

void EventWindow::OnMessageBox(const std::string& text) {
  // Told by the update with its English line and file (configuration), once it is known.
  m_lastMessageBox = text;
}

std::string ConsoleStatusText(const std::string& dialogText) {
  return dialogText == text::kDeviceLost ? kDeviceLostConsoleText : dialogText;
}

void EventWindow::TakeProgress(int pos, int max) {
  const std::string stage = Stage();
  if (stage != m_stage) {
    CompleteStage();
    m_stage = stage;
    m_stageComplete = false;
    m_shownStep = -1;
  } else if (max != m_stageMax) {
    m_shownStep = -1;
  }
  m_stageMax = max;
  const int percent = static_cast<int>(int64_t{pos} * 100 / max);
  const int step = percent / std::max(1, m_events.ProgressStep());
  if (step == m_shownStep)
    return;
  m_shownStep = step;
  m_stageComplete = percent >= 100;
  ShowProgress(stage, percent, pos, max);
}

void EventWindow::FinishProgress(int total) {
  const std::string stage = Stage();
  if (stage != m_stage) {
    CompleteStage();
    m_stage = stage;
    m_stageComplete = false;
  }
  if (total > 0)
    m_stageMax = total;
  CompleteStage();
}

void EventWindow::PassStage(const std::string& stage, int total) {
  // The progress has shown the next stage already, which ended this one whole. The progress
  // may also have shown the stage the link is on now without any reading of this one: this one
  // is past, and its answer says nothing of the stage shown.
  if (stage != m_stage && m_completed.count(stage) != 0)
    return;
  if (stage != m_stage && !m_stage.empty() && m_stage == Stage()) {
    m_completed.insert(stage);
    return;
  }
  if (stage != m_stage) {
    CompleteStage();
    m_stage = stage;
    m_stageComplete = false;
    m_shownStep = -1;
    m_stageMax = total;
  }
  if (total > 0)
    m_stageMax = total;
  CompleteStage();
}

void EventWindow::CompleteStage() {
  if (m_stage.empty() || m_stageComplete)
    return;
  m_stageComplete = true;
  m_completed.insert(m_stage);
  // As the link tells an answered command: all of it done.
  ShowProgress(m_stage, 100, m_stageMax, m_stageMax);
}
