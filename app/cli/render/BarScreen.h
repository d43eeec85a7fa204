#pragma once
// The terminal while progress bars are drawn on it: every line printed on standard output or
// standard error goes through here, so that the bars are taken away before it and drawn again
// below it, and neither is garbled. Every tablet's thread uses the one screen of the program.
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "app/cli/render/ProgressBars.h"
#include "app/cli/terminal/Terminal.h"

class BarScreen {
 public:
  // `bars`: the stream the bars are drawn on; `size`: the terminal's size, asked before each
  // frame (the window may be resized during the run).
  BarScreen(FILE* bars, bool cursorMoves, std::function<TerminalSize()> size);
  ~BarScreen();
  BarScreen(const BarScreen&) = delete;
  BarScreen& operator=(const BarScreen&) = delete;

  // Prints `text` (whole lines) on `stream` above the bars.
  void Print(FILE* stream, const std::string& text);
  // Draws or redraws the bar of `bar.location`.
  void Show(const ProgressBar& bar);
  // Takes the bar of `location` away; `keep`: its last frame stays as a line.
  void Remove(const std::string& location, bool keep);
  // Takes every bar away.
  void RemoveAll();

 private:
  void Write(const std::string& bytes);
  void TakeSize();

  std::mutex m_mutex;
  FILE* m_bars;
  std::function<TerminalSize()> m_size;
  ProgressBars m_frames;  // guarded by m_mutex
};
