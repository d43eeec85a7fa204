/*
 * Filters one window's messages before they become run events. A repeated status text or a
 * position within the tenth last shown is dropped. Positions count only once a range message has
 * set m_max above zero.
 */
#include "app/cli/EventWindow.h"

#include <algorithm>

#include "app/cli/RunEvents.h"

EventWindow::EventWindow(IRunEvents& events, std::string location, bool progress)
    : m_events(events), m_location(std::move(location)), m_progress(progress) {}

void EventWindow::OnItemTextChanged(int id, const std::string& text) {
  if (id != ctl::kStatus || text == m_shownStatus)
    return;
  m_shownStatus = text;
  TellStatusObserver(text);  // before it is reported
  m_events.Status(m_location, text);
}

void EventWindow::OnProgressMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!m_progress)
    return;
  if (message == PBM_SETRANGE) {
    const int max = static_cast<int>((static_cast<uintptr_t>(lParam) >> 16) & 0xFFFF);
    if (max != m_max) {
      m_max = max;
      // No tenth equals -1, so the first position under a new range is reported, even at 0
      // percent.
      m_shownTenth = -1;
    }
    return;
  }
  if (message != PBM_SETPOS || m_max <= 0)
    return;
  const int pos = std::min(static_cast<int>(wParam), m_max);
  // Position 57 of 200 is 28 percent, tenth 2; after it, positions 58 and 59 are dropped and 60 is
  // reported.
  const int percent = static_cast<int>(int64_t{pos} * 100 / m_max);
  if (percent / 10 == m_shownTenth)
    return;
  m_shownTenth = percent / 10;
  m_events.Progress(m_location, Stage(), percent, pos, m_max);
}

void EventWindow::OnMessageBox(const std::string& text) {
  // Told by the update with its English line and file (configuration), once it is known.
  KeepMessageBox(text);
}
