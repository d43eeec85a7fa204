#pragma once
// Output of the console program, and whether all of it arrived. A full disk or a file that
// refuses writes (/dev/full) loses output: the run says so on standard error and does not end
// with success. A pipe whose reader went away (`| head -2`) took what it wanted: no failure.
#include <cstdio>
#include <string>

class IRunEvents;

// Writes `text` to `stream` and flushes it. 0, or the system's error number of the write that
// failed; a failure on standard output is kept for StatusWithOutputChecked.
int WriteAndFlush(FILE* stream, const std::string& text);

// Whether a write to `stream` failed with `error` because the reader of its pipe went away.
bool ReaderWentAway(FILE* stream, int error);

// Why some of standard output was lost; empty when everything written to it arrived (or only
// a reader that went away missed it).
std::string LostStandardOutput();

// A run's exit status once its standard output is judged: output that was lost is told through
// `events` (on standard error too), and a run that succeeded then ends with the I/O error status
// (74); any other status stands. Called once the run has ended, so that the tablets' updates
// are never disturbed by it.
int StatusWithOutputChecked(int status, IRunEvents& events);
