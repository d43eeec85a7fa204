#include "app/cli/pipeline/EventWindow.h"

#include <algorithm>

#include "app/cli/render/RunEvents.h"

EventWindow::EventWindow(IRunEvents& events, std::string location, bool progress)
    : m_events(events), m_location(std::move(location)), m_progress(progress) {}

void EventWindow::OnItemTextChanged(int id, const std::string& text) {
  if (id != ctl::kStatus || text == m_shownStatus)
    return;
  m_shownStatus = text;
  TellStatusPreview(text);
  TellStatusObserver(text);  // before it is reported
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

int EventWindow::ProgressStep() const {
  return m_events.ProgressStep();
}

void EventWindow::ShowProgress(const std::string& stage, int percent, int done, int total,
                               bool /*completed*/) {
  if (m_progress)
    m_events.Progress(m_location, stage, percent, done, total);
}

void EventWindow::OnMessageBox(const std::string& text) {
  // Told by the update with its English line and file (configuration), once it is known.
  KeepMessageBox(text);
}
