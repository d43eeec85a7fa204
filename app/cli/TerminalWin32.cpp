/*
 * Asks the C runtime's _isatty, where any nonzero answer means yes.
 */
#include <io.h>

#include <cstdio>

#include "app/cli/Terminal.h"

bool StdoutIsTerminal() {
  return ::_isatty(::_fileno(stdout)) != 0;
}
