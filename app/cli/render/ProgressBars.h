#pragma once
// Progress bars redrawn in place on a terminal, one line per tablet below the lines printed
// above them. This makes only the bytes to write; BarScreen writes them.
#include <cstddef>
#include <string>
#include <vector>

struct ProgressBar {
  std::string location;  // empty: the one tablet of a plain run
  std::string stage;     // the command in flight
  int percent = 0;
  int done = 0;
  int total = 0;
};

// The bar as one line of at most `columns - 1` characters (a line that fills the last column
// makes some terminals wrap): location padded to `locationWidth`, stage, bar, percent,
// done/total. The bar takes the room left; where less than 10 columns are left, it is left out.
std::string ProgressBarLine(const ProgressBar& bar, int columns, size_t locationWidth);

class ProgressBars {
 public:
  // cursorMoves: the terminal takes ANSI cursor movement, so each bar has a line of its own;
  // else one line is redrawn after a carriage return, showing the bar that changed last.
  explicit ProgressBars(bool cursorMoves) : m_cursorMoves(cursorMoves) {}

  // The terminal's size; where there are more bars than rows - 1, the last line shown says
  // how many more there are.
  void Resize(int columns, int rows);
  // The bytes that show `bar` (one of a new location goes below the others).
  std::string Show(const ProgressBar& bar);
  // The bytes that take the bar of `location` away; `keep`: its last frame stays as a line
  // above the other bars.
  std::string Remove(const std::string& location, bool keep);
  // The bytes that take every bar away for good.
  std::string RemoveAll();
  // The bytes that take every bar away, the cursor left at the start of the line where the
  // first one was drawn, so that a line can be printed there.
  std::string Clear();
  // The bytes that draw every bar again (after Clear and the lines printed).
  std::string Redraw();
  // Bars are on the screen.
  bool Drawn() const { return !m_drawn.empty(); }

 private:
  std::vector<std::string> Wanted() const;
  // From what is drawn to `wanted`: the lines that changed, or all of them.
  std::string DrawOver(const std::vector<std::string>& wanted);

  bool m_cursorMoves;
  int m_columns = 80;
  int m_rows = 24;
  std::vector<ProgressBar> m_bars;   // in the order they came
  size_t m_latest = 0;               // the bar that changed last
  std::vector<std::string> m_drawn;  // the lines on the screen; the cursor is on the last one
};
