#pragma once
// --history: the records of past updates, read from the history file as a stream (newest last)
// and printed as a table, JSON lines (--json) or CSV (--csv), chosen by serial number, location
// and time. Lines that are not a whole record (a writer killed mid-record), and lines longer
// than any record, are skipped and counted on standard error.
#include <cstdio>
#include <string>

#include "app/frontend/FrontEndOptions.h"

// The exit status: 0, also for a history with no record yet; 73 when the file cannot be read
// (not a regular file among them); 74 when it could not be read to its end, or what was printed
// could not be written.
int RunHistoryQuery(const FrontEndOptions& options, FILE* out = stdout, FILE* err = stderr);
