// Runs the console program on a pseudo-terminal and writes what the terminal showed at a moment
// when it held the most progress bars (the end of the run where it held none): the last whole
// lines that fit in ROWS rows, long lines wrapped as the terminal wraps them. The README's picture
// of a terminal run is made from it (scripts/make-pictures.sh).
//   vbl_terminal_capture OUT.txt COLUMNS ROWS PROGRAM [ARGS...]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/PtyRun.h"
#include "tests/app/ScreenModel.h"

namespace {
bool LooksLikeABar(const std::string& line) {
  return line.find("% (") != std::string::npos && line.find(" [") != std::string::npos &&
         !line.empty() && line.back() == ')';
}

int Bars(const std::vector<std::string>& lines) {
  int bars = 0;
  for (const std::string& line : lines)
    bars += LooksLikeABar(line) ? 1 : 0;
  return bars;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs("usage: vbl_terminal_capture OUT.txt COLUMNS ROWS PROGRAM [ARGS...]\n", stderr);
    return 64;
  }
  const std::string outPath = argv[1];
  const int columns = std::atoi(argv[2]);
  const int rows = std::atoi(argv[3]);
  if (columns < 20 || columns > 300 || rows < 2 || rows > 200) {
    std::fputs("vbl_terminal_capture: COLUMNS 20..300, ROWS 2..200\n", stderr);
    return 64;
  }
  const std::vector<std::string> args(argv + 5, argv + argc);
  const PtyRun run = RunOnPty(argv[4], args, static_cast<unsigned short>(columns),
                              static_cast<unsigned short>(rows), false, {"TERM=xterm"});
  if (run.status != 0) {
    std::fprintf(stderr, "vbl_terminal_capture: the program ended with status %d\n", run.status);
    return 1;
  }
  // The screen after each write that began a redraw; of those with the most bars, the middle.
  ScreenModel screen;
  std::vector<std::vector<std::string>> fullest;
  int most = 0;
  size_t fed = 0;
  for (size_t at = 0; at <= run.terminal.size(); ++at) {
    if (at < run.terminal.size() && run.terminal[at] != '\r')
      continue;
    screen.Feed(run.terminal.substr(fed, at - fed));
    fed = at;
    const std::vector<std::string> lines = screen.Lines();
    const int bars = Bars(lines);
    if (bars > most) {
      most = bars;
      fullest.clear();
    }
    if (bars == most && bars > 0)
      fullest.push_back(lines);
  }
  const std::vector<std::string> shown =
      fullest.empty() ? screen.Lines() : fullest[fullest.size() / 2];
  // Whole lines from the last one up, each wrapped as the terminal wraps it, while they fit.
  std::vector<std::string> rowsShown;
  for (auto line = shown.rbegin(); line != shown.rend(); ++line) {
    std::vector<std::string> wrapped;
    for (size_t start = 0; start == 0 || start < line->size();
         start += static_cast<size_t>(columns))
      wrapped.push_back(line->substr(start, static_cast<size_t>(columns)));
    if (rowsShown.size() + wrapped.size() > static_cast<size_t>(rows))
      break;
    rowsShown.insert(rowsShown.begin(), wrapped.begin(), wrapped.end());
  }
  std::ofstream out(outPath, std::ios::binary);
  for (const std::string& row : rowsShown)
    out << row << "\n";
  return out ? 0 : 1;
}
