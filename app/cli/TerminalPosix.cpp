/*
 * Asks POSIX isatty about the descriptor behind stdout, so redirected output gives false.
 */
#include <unistd.h>

#include <cstdio>

#include "app/cli/Terminal.h"

bool StdoutIsTerminal() {
  return ::isatty(::fileno(stdout)) == 1;
}
