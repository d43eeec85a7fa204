/*
 * Keeps printed lines and progress bars from mixing on one terminal. m_frames makes the bytes and
 * Write sends them to the bar stream. Print, Show, Remove and RemoveAll hold m_mutex throughout;
 * Write and TakeSize take no lock and rely on their caller's.
 */
#include "app/cli/render/BarScreen.h"

#include <utility>

#include "app/cli/render/OutputWrite.h"

BarScreen::BarScreen(FILE* bars, bool cursorMoves, std::function<TerminalSize()> size)
    : m_bars(bars), m_size(std::move(size)), m_frames(cursorMoves) {}

BarScreen::~BarScreen() {
  RemoveAll();
}

void BarScreen::Write(const std::string& bytes) {
  if (bytes.empty())
    return;
  std::fputs(bytes.c_str(), m_bars);
  std::fflush(m_bars);
}

void BarScreen::TakeSize() {
  if (m_size) {
    const TerminalSize size = m_size();
    m_frames.Resize(size.columns, size.rows);
  }
}

void BarScreen::Print(FILE* stream, const std::string& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Remembered before the bars are cleared, so that they are drawn again only if they were there.
  const bool drawn = m_frames.Drawn();
  Write(m_frames.Clear());
  WriteAndFlush(stream, text);
  if (drawn) {
    TakeSize();
    Write(m_frames.Redraw());
  }
}

void BarScreen::Show(const ProgressBar& bar) {
  std::lock_guard<std::mutex> lock(m_mutex);
  TakeSize();
  Write(m_frames.Show(bar));
}

void BarScreen::Remove(const std::string& location, bool keep) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Write(m_frames.Remove(location, keep));
}

void BarScreen::RemoveAll() {
  std::lock_guard<std::mutex> lock(m_mutex);
  Write(m_frames.RemoveAll());
}
