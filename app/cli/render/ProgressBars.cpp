/*
 * Keeps the list of bars and the lines last drawn, and returns the terminal bytes that lead from
 * one to the other. Show and Remove change m_bars, Wanted turns the bars into lines that fit the
 * screen, and DrawOver compares these with m_drawn. The caller must write the returned bytes in
 * order and in full, because m_drawn is updated as if they were already on the screen. Other
 * output has to go between Clear and Redraw.
 */
#include "app/cli/render/ProgressBars.h"

#include <algorithm>

namespace {
constexpr size_t kStageWidth = 15;  // RUN_APPLICATION, the longest command name
constexpr int kLeastBar = 10;       // a narrower bar is left out
constexpr char kEraseLine[] = "\x1b[K";
constexpr char kLineUp[] = "\x1b[A";

// A text already longer than the width is returned uncut.
std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// "\x1b[3A": the cursor `lines` up, or down.
std::string CursorBy(size_t lines, char direction) {
  return "\x1b[" + std::to_string(lines) + direction;
}

size_t LocationWidth(const std::vector<ProgressBar>& bars) {
  size_t width = 0;
  for (const ProgressBar& bar : bars)
    width = std::max(width, bar.location.size());
  return width;
}
}  // namespace

std::string ProgressBarLine(const ProgressBar& bar, int columns, size_t locationWidth) {
  // Kept at 1 or more, so a tiny column count cannot wrap round when it becomes a size_t.
  const size_t limit = static_cast<size_t>(std::max(1, columns - 1));
  const int percent = std::clamp(bar.percent, 0, 100);
  const std::string prefix = locationWidth == 0 ? "" : Padded(bar.location, locationWidth) + "  ";
  std::string suffix = std::to_string(percent) + "% (" + std::to_string(bar.done) + "/" +
                       std::to_string(bar.total) + ")";
  // Pads the percent to three digits ("  7%", " 40%", "100%"), so the bar does not change its
  // length as the digits grow.
  suffix = std::string(percent < 10 ? 2 : percent < 100 ? 1 : 0, ' ') + suffix;
  const std::string stage = Padded(bar.stage, kStageWidth) + " ";
  const size_t used = prefix.size() + stage.size() + 2 + 1 + suffix.size();  // [] and a space
  if (used + kLeastBar <= limit) {
    // With 80 columns, location "sim-1" and 40% (4/10), used is 7 + 16 + 3 + 11 = 37 and the limit
    // 79, so room is 42 and filled 42 * 40 / 100 = 16, followed by 26 dashes. Rounding down keeps
    // the bar from looking full before 100 percent.
    const size_t room = limit - used;
    const size_t filled = room * static_cast<size_t>(percent) / 100;
    return prefix + stage + "[" + std::string(filled, '#') + std::string(room - filled, '-') +
           "] " + suffix;
  }
  // Without a bar the stage is not padded, and what still does not fit is cut off at the end, the
  // counts first.
  std::string line = prefix + bar.stage + " " + suffix;
  if (line.size() > limit)
    line.resize(limit);
  return line;
}

void ProgressBars::Resize(int columns, int rows) {
  // A size that is zero or negative falls back to 80 by 24.
  m_columns = columns > 0 ? columns : 80;
  m_rows = rows > 0 ? rows : 24;
}

std::vector<std::string> ProgressBars::Wanted() const {
  std::vector<std::string> lines;
  if (m_bars.empty())
    return lines;
  const size_t width = LocationWidth(m_bars);
  if (!m_cursorMoves) {
    lines.push_back(ProgressBarLine(m_bars[m_latest], m_columns, width));
    return lines;
  }
  // The bars that fit above the line the cursor rests on when the last one is the screen's.
  const size_t room = static_cast<size_t>(std::max(1, m_rows - 1));
  // When not all fit, one line is given up for the count. With 4 rows and 5 bars, room is 3, so 2
  // bars are shown and then "(3 more tablets in progress)".
  const size_t shown = m_bars.size() <= room ? m_bars.size() : room - 1;
  for (size_t i = 0; i < shown; ++i)
    lines.push_back(ProgressBarLine(m_bars[i], m_columns, width));
  if (shown < m_bars.size()) {
    std::string more = "(" + std::to_string(m_bars.size() - shown) + " more tablets in progress)";
    if (more.size() > static_cast<size_t>(std::max(1, m_columns - 1)))
      more.resize(static_cast<size_t>(std::max(1, m_columns - 1)));
    lines.push_back(more);
  }
  return lines;
}

std::string ProgressBars::DrawOver(const std::vector<std::string>& wanted) {
  std::string out;
  if (!m_cursorMoves) {
    if (wanted.empty())
      return Clear();
    const std::string& line = wanted.front();
    const size_t before = m_drawn.empty() ? 0 : m_drawn.front().size();
    if (!m_drawn.empty() && m_drawn.front() == line)
      return out;
    // Nothing is erased here: blanks cover what a longer previous line would leave behind. After a
    // line of 40 characters, one of 37 gets 3 blanks.
    out = "\r" + line + std::string(before > line.size() ? before - line.size() : 0, ' ');
    m_drawn = wanted;
    return out;
  }
  // Drawing in place works only while the number of lines stays the same, as the moves below count
  // from the last line, where the cursor rests.
  if (!m_drawn.empty() && wanted.size() == m_drawn.size()) {
    // Only the lines that changed: up to each, and back down to the last line.
    const size_t last = m_drawn.size() - 1;
    for (size_t i = 0; i <= last; ++i) {
      if (wanted[i] == m_drawn[i])
        continue;
      // If only the first of three lines changed, up is 2: the cursor goes up 2, the line is
      // erased and rewritten, and the cursor goes down 2 again, ready for the next line.
      const size_t up = last - i;
      out += "\r";
      if (up > 0)
        out += CursorBy(up, 'A');
      out += kEraseLine + wanted[i];
      if (up > 0)
        out += "\r" + CursorBy(up, 'B');
    }
    m_drawn = wanted;
    return out;
  }
  out = Clear();
  // Line feeds go between the lines and not after the last one, so the cursor ends on the last
  // line, as the next DrawOver or Clear expects.
  for (size_t i = 0; i < wanted.size(); ++i)
    out += (i > 0 ? "\n\r" : "\r") + std::string(kEraseLine) + wanted[i];
  m_drawn = wanted;
  return out;
}

std::string ProgressBars::Show(const ProgressBar& bar) {
  const auto same = std::find_if(m_bars.begin(), m_bars.end(), [&](const ProgressBar& shown) {
    return shown.location == bar.location;
  });
  if (same == m_bars.end()) {
    m_bars.push_back(bar);
    m_latest = m_bars.size() - 1;
  } else {
    *same = bar;
    m_latest = static_cast<size_t>(same - m_bars.begin());
  }
  return DrawOver(Wanted());
}

std::string ProgressBars::Remove(const std::string& location, bool keep) {
  const auto found = std::find_if(m_bars.begin(), m_bars.end(), [&](const ProgressBar& shown) {
    return shown.location == location;
  });
  if (found == m_bars.end())
    return std::string();
  // Made before the bar is erased from the list, while its own location still counts towards the
  // common width.
  const std::string last = ProgressBarLine(*found, m_columns, LocationWidth(m_bars));
  m_bars.erase(found);
  // Keeps the index within the shorter list, since Wanted uses it unchecked: with three bars and
  // m_latest 2, removing one makes it 1.
  m_latest = m_bars.empty() ? 0 : std::min(m_latest, m_bars.size() - 1);
  if (!keep)
    return DrawOver(Wanted());
  // Clear leaves the cursor where the first bar was, the kept frame takes that line, and the
  // remaining bars are drawn afresh below it.
  std::string out = Clear() + last + "\n";
  return out + Redraw();
}

std::string ProgressBars::Clear() {
  std::string out;
  if (m_drawn.empty())
    return out;
  if (m_cursorMoves) {
    out = "\r" + std::string(kEraseLine);
    // Erases from the last line upwards, so three drawn lines need two moves up.
    for (size_t i = 1; i < m_drawn.size(); ++i)
      out += std::string(kLineUp) + kEraseLine;
  } else {
    out = "\r" + std::string(m_drawn.front().size(), ' ') + "\r";
  }
  // Only the drawn lines are forgotten; m_bars stays, which lets Redraw bring the same bars back.
  m_drawn.clear();
  return out;
}

std::string ProgressBars::RemoveAll() {
  // With the list emptied as well, a later Redraw draws nothing until Show adds a bar.
  m_bars.clear();
  m_latest = 0;
  return Clear();
}

std::string ProgressBars::Redraw() {
  return DrawOver(Wanted());
}
