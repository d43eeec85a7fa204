#pragma once
// What the console program needs to know of the terminal it runs on, to draw progress bars
// there (on standard error) or to print lines (files, pipes, CI).

struct TerminalSize {
  int columns = 80;
  int rows = 24;
};

// Standard error is a terminal (on Windows a console).
bool StderrIsTerminal();
// Standard output is a pipe: what reads it may show its lines on the same terminal
// (`| tee log`), where they would fall in between the bars.
bool StdoutIsPipe();
// The size of the terminal standard error is on; 80 columns and 24 rows when it is not known.
TerminalSize StderrTerminalSize();
// Readies standard error's terminal for ANSI cursor movement (a Windows console: virtual
// terminal processing). False where it cannot take it (a dumb terminal, an old console):
// bars are then one line redrawn after a carriage return.
bool EnableCursorMovement();
