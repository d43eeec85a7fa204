/*
 * Thins progress readings out to the steps worth showing, and closes a stage at 100 % when another
 * stage follows or its command is answered. The calls share the stage's name, total, last step and
 * a completed flag, which CompleteStage checks so that no stage is closed twice.
 */
#include "app/cli/pipeline/TabletWindow.h"

#include <algorithm>

#include "app/dialog/StatusTexts.h"

std::string ConsoleStatusText(const std::string& dialogText) {
  return dialogText == text::kDeviceLost ? kDeviceLostConsoleText : dialogText;
}

void TabletWindow::TakeProgress(int pos, int max) {
  const std::string stage = Stage();
  if (stage != m_stage) {
    // Must come while m_stageMax still holds the old stage's total, which its closing reading
    // shows.
    CompleteStage();
    m_stage = stage;
    m_stageComplete = false;
    m_shownStep = -1;
  } else if (max != m_stageMax) {
    m_shownStep = -1;
  }
  m_stageMax = max;
  // max must not be 0. With steps of 10, 37 of 50 is 74 % and step 7, so 39 of 50 (78 %) is not
  // shown after it.
  const int percent = static_cast<int>(int64_t{pos} * 100 / max);
  const int step = percent / std::max(1, ProgressStep());
  if (step == m_shownStep)
    return;
  m_shownStep = step;
  m_stageComplete = percent >= 100;
  ShowProgress(stage, percent, pos, max, false);
}

void TabletWindow::FinishProgress(int total) {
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

void TabletWindow::PassStage(const std::string& stage, int total) {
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

void TabletWindow::CompleteStage() {
  if (m_stage.empty() || m_stageComplete)
    return;
  m_stageComplete = true;
  // As the link tells an answered command: all of it done.
  ShowProgress(m_stage, 100, m_stageMax, m_stageMax, true);
}
