#include "app/cli/render/ConsoleWindow.h"

#include <algorithm>
#include <utility>

#include "app/cli/render/BarScreen.h"
#include "app/cli/render/OutputWrite.h"
#include "app/cli/render/PrintableText.h"

ConsoleWindow::ConsoleWindow(const Settings& settings, FILE* out, FILE* err)
    : m_settings(settings), m_out(out), m_err(err) {}

void ConsoleWindow::Print(FILE* stream, const std::string& raw) {
  // Lines carry the device's strings: only as text.
  const std::string text = PrintableText(raw);
  if (m_settings.bars != nullptr) {
    m_settings.bars->Print(stream, text);
    return;
  }
  // Standard error's line comes after everything printed before it on standard output.
  if (stream != m_out)
    std::fflush(m_out);
  WriteAndFlush(stream, text);
}

void ConsoleWindow::OnItemTextChanged(int id, const std::string& text) {
  if (id != ctl::kStatus || text == m_lastStatus)
    return;
  m_lastStatus = text;
  TellStatusPreview(text);
  if (!m_settings.quiet)
    Print(m_out, ConsoleStatusText(text) + "\n");
  TellStatusObserver(text);
}

void ConsoleWindow::Note(const std::string& line) {
  Print(m_err, "VarnBootLoaderCli: " + line + "\n");
}

void ConsoleWindow::PrintOutcome(const std::string& text) {
  if (!m_settings.quiet)
    return;
  Print(m_out, text + "\n");
}

void ConsoleWindow::ShowOutcomeLine(const std::string& text) {
  if (!m_settings.quiet && text == m_lastStatus)
    return;
  Print(m_out, text + "\n");
}

void ConsoleWindow::StopProgress() {
  // The outcome tells how far the update came: the bar of a stage cut short goes.
  if (m_settings.bars != nullptr)
    m_settings.bars->Remove("", false);
  m_settings.progress = false;
}

void ConsoleWindow::OnProgressMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (m_settings.quiet || !m_settings.progress)
    return;
  if (message == PBM_SETRANGE) {
    m_max = static_cast<int>((static_cast<uintptr_t>(lParam) >> 16) & 0xFFFF);
    return;
  }
  if (message != PBM_SETPOS || m_max <= 0)
    return;
  TakeProgress(std::min(static_cast<int>(wParam), m_max), m_max);
}

int ConsoleWindow::ProgressStep() const {
  // A bar is redrawn for each percent; lines come once a tenth, so logs stay short.
  return m_settings.bars != nullptr ? 1 : 10;
}

void ConsoleWindow::ShowProgress(const std::string& stage, int percent, int done, int total,
                                 bool completed) {
  if (m_settings.quiet || !m_settings.progress)
    return;
  if (m_settings.bars != nullptr) {
    m_settings.bars->Show(ProgressBar{"", stage, percent, done, total});
    // A stage that is done keeps its line.
    if (completed)
      m_settings.bars->Remove("", true);
    return;
  }
  Print(m_out, "progress " + stage + (stage.empty() ? "" : " ") + std::to_string(percent) + "% (" +
                   std::to_string(done) + "/" + std::to_string(total) + ")\n");
}

void ConsoleWindow::OnMessageBox(const std::string& text) {
  KeepMessageBox(text);
  Print(m_err, "VarnBootLoaderCli: " + text + "\n");
}
