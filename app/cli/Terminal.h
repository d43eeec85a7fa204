#pragma once
// Whether standard output is a terminal (a redrawn progress bar) or a file or pipe (lines).
bool StdoutIsTerminal();
