/*
 * Queries the standard descriptors and TERM afresh on each call and keeps no state.
 */
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "app/cli/terminal/Terminal.h"

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool StdoutIsPipe() {
  struct stat info {};
  return ::fstat(STDOUT_FILENO, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}

TerminalSize StderrTerminalSize() {
  TerminalSize size;
  winsize window{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &window) == 0) {
    // The call can succeed yet report zero, so each dimension is checked alone: 0 columns and 50
    // rows give 80 by 50.
    if (window.ws_col > 0)
      size.columns = window.ws_col;
    if (window.ws_row > 0)
      size.rows = window.ws_row;
  }
  return size;
}

bool EnableCursorMovement() {
  const char* term = std::getenv("TERM");
  // An unset TERM counts as capable; only the exact value "dumb" refuses.
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}
