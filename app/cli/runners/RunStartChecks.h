#pragma once
// What the console program sets up before any tablet is touched for the record of every
// update: the image's SHA-256 checked against --image-sha256, and the history file opened for
// appending.
#include <string>

#include "app/frontend/FrontEndOptions.h"

class RunHistory;
class IRunEvents;

// --image-sha256: 0 when it is not given, or when the image the run would program has that
// SHA-256: the --image file's (`fileSha256`), or else every image that config.ini's rows take
// from the image library. Otherwise the image-hash-mismatch status, each hash told to `events`.
int CheckImagePin(const FrontEndOptions& options, const std::string& fileSha256,
                  IRunEvents& events);

// The simulated tablets' history file beside the default one (`defaultPath`): a trial with
// --simulate never mixes its tablets into the record of real ones.
std::string SimulatedHistoryPath(const std::string& defaultPath);

// Opens the run's history file (--history-file, or the default place; for --simulate its own file
// beside it) into `history`, its records marked simulated with --simulate: 0, or the
// cannot-create status with the file, the reason and the way out told to `events`.
int OpenRunHistory(const FrontEndOptions& options, RunHistory* history, IRunEvents& events);
