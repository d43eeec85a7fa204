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
  if (!m_settings.quiet) {
    EndProgressLine();
    std::fprintf(m_out, "%s\n", text.c_str());
    std::fflush(m_out);
  }
  TellStatusObserver(text);
}

void ConsoleWindow::Note(const std::string& line) {
  EndProgressLine();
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
    const int max = static_cast<int>((static_cast<uintptr_t>(lParam) >> 16) & 0xFFFF);
    if (max != m_max) {
      m_max = max;
      m_shownPercent = -1;
    }
    return;
  }
  if (message != PBM_SETPOS || m_max <= 0)
    return;
  const int pos = std::min(static_cast<int>(wParam), m_max);
  const int percent = static_cast<int>(int64_t{pos} * 100 / m_max);
  const std::string stage = Stage();
  if (m_settings.terminal) {
    if (percent == m_shownPercent)
      return;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    std::fprintf(m_out, "\r%-15s [%s%s] %3d%% (%d/%d)", stage.c_str(),
                 std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), percent, pos,
                 m_max);
    m_barDrawn = true;
  } else {
    // A line per tenth, so logs stay short.
    if (m_shownPercent >= 0 && percent / 10 == m_shownPercent / 10)
      return;
    std::fprintf(m_out, "progress %s%s%d%% (%d/%d)\n", stage.c_str(), stage.empty() ? "" : " ",
                 percent, pos, m_max);
  }
  m_shownPercent = percent;
  std::fflush(m_out);
}

void ConsoleWindow::OnMessageBox(const std::string& text) {
  KeepMessageBox(text);
  EndProgressLine();
  std::fprintf(m_err, "VarnBootLoaderCli: %s\n", text.c_str());
  std::fflush(m_err);
}
