#include <windows.h>

#include <cstdlib>

#include "app/cli/terminal/Terminal.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {
DWORD g_modeBefore = 0;

// The console is the command prompt's too: it gets back the mode it had.
void RestoreConsoleMode() {
  ::SetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), g_modeBefore);
}
}  // namespace

bool StderrIsTerminal() {
  // A console, not the NUL device (which _isatty also calls a character device).
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StdoutIsPipe() {
  return ::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
}

TerminalSize StderrTerminalSize() {
  TerminalSize size;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info) != 0) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns > 0)
      size.columns = columns;
    if (rows > 0)
      size.rows = rows;
  }
  return size;
}

bool EnableCursorMovement() {
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(err, &mode) == 0)
    return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0)
    return true;
  if (::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0)
    return false;
  g_modeBefore = mode;
  std::atexit(&RestoreConsoleMode);
  return true;
}
