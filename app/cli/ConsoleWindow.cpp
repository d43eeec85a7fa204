/*
 * Turns the control and progress-bar messages of a dialog into console output: status texts,
 * outcomes and progress on m_out, notes and message boxes on m_err. A bar drawn on a terminal
 * leaves its line open, which m_barDrawn records, so methods that may print after a bar call
 * EndProgressLine first. Quiet mode drops status texts and progress but keeps the outcome, notes
 * and message boxes.
 */
#include "app/cli/ConsoleWindow.h"

#include <algorithm>
#include <utility>

ConsoleWindow::ConsoleWindow(const Settings& settings, FILE* out, FILE* err)
    : m_settings(settings), m_out(out), m_err(err) {}

void ConsoleWindow::EndProgressLine() {
  if (m_barDrawn) {
    std::fputc('\n', m_out);
    m_barDrawn = false;
  }
}

void ConsoleWindow::OnItemTextChanged(int id, const std::string& text) {
  if (id != ctl::kStatus || text == m_lastStatus)
    return;
  m_lastStatus = text;
  TellStatusPreview(text);
  if (!m_settings.quiet) {
    EndProgressLine();
    std::fprintf(m_out, "%s\n", ConsoleStatusText(text).c_str());
    std::fflush(m_out);
  }
  TellStatusObserver(text);
}

void ConsoleWindow::Note(const std::string& line) {
  EndProgressLine();
  // Flushed before m_err is written, so the two streams keep their order when both reach the same
  // terminal.
  std::fflush(m_out);
  std::fprintf(m_err, "VarnBootLoaderCli: %s\n", line.c_str());
  std::fflush(m_err);
}

void ConsoleWindow::PrintOutcome(const std::string& text) {
  if (!m_settings.quiet)
    return;
  std::fprintf(m_out, "%s\n", text.c_str());
  std::fflush(m_out);
}

void ConsoleWindow::ShowOutcomeLine(const std::string& text) {
  // With quiet the status was not printed, so even a text equal to m_lastStatus is shown.
  if (!m_settings.quiet && text == m_lastStatus)
    return;
  EndProgressLine();
  std::fprintf(m_out, "%s\n", text.c_str());
  std::fflush(m_out);
}

void ConsoleWindow::StopProgress() {
  EndProgressLine();
  m_settings.progress = false;
}

void ConsoleWindow::OnProgressMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (m_settings.quiet || !m_settings.progress)
    return;
  if (message == PBM_SETRANGE) {
    // The upper bound is the high word of lParam: 0x00C80000 gives 200.
    m_max = static_cast<int>((static_cast<uintptr_t>(lParam) >> 16) & 0xFFFF);
    return;
  }
  if (message != PBM_SETPOS || m_max <= 0)
    return;
  TakeProgress(std::min(static_cast<int>(wParam), m_max), m_max);
}

int ConsoleWindow::ProgressStep() const {
  // A bar is redrawn for each percent; lines come once a tenth, so logs stay short.
  return m_settings.terminal ? 1 : 10;
}

void ConsoleWindow::ShowProgress(const std::string& stage, int percent, int done, int total,
                                 bool completed) {
  if (m_settings.quiet || !m_settings.progress)
    return;
  if (m_settings.terminal) {
    constexpr int kWidth = 40;
    // Integer division rounds down: 37 percent fills 14 of the 40 cells. The percent must stay
    // within 0 to 100, as both repeat counts are cast to size_t.
    const int filled = percent * kWidth / 100;
    std::fprintf(m_out, "\r%-15s [%s%s] %3d%% (%d/%d)", stage.c_str(),
                 std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), percent, done,
                 total);
    m_barDrawn = true;
    // A stage that is done keeps its line.
    if (completed)
      EndProgressLine();
  } else {
    std::fprintf(m_out, "progress %s%s%d%% (%d/%d)\n", stage.c_str(), stage.empty() ? "" : " ",
                 percent, done, total);
  }
  std::fflush(m_out);
}

void ConsoleWindow::OnMessageBox(const std::string& text) {
  KeepMessageBox(text);
  EndProgressLine();
  std::fprintf(m_err, "VarnBootLoaderCli: %s\n", text.c_str());
  std::fflush(m_err);
}
