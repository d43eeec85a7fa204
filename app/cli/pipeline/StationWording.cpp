/*
 * Rewrites a note meant for a one-tablet run into a station's words by replacing each known phrase
 * from a fixed table, in table order. Text that matches no phrase passes through unchanged.
 */
#include "app/cli/pipeline/StationWording.h"

namespace {
// The run phrase is matched exactly, including case, which is why "Run" and "run" have entries of
// their own. A note worded differently elsewhere would keep its one-tablet advice.
struct Wording {
  const char* run;      // as a one-tablet run says it
  const char* station;  // as a station says it
};
// The longer phrases first: a shorter one is part of some of them.
constexpr Wording kWordings[] = {
    {"unplug the tablet, plug it in again and run VarnBootLoaderCli again",
     "unplug the tablet and plug it in again: the station takes it anew"},
    {"run VarnBootLoaderCli again to finish the update",
     "unplug the tablet and plug it in again: the station finishes the update"},
    {"run VarnBootLoaderCli again to update it",
     "unplug the tablet and plug it in again: the station updates it"},
    {"Run VarnBootLoaderCli again to program it anew",
     "Unplug the tablet and plug it in again: the station programs it anew"},
    {"run VarnBootLoaderCli again to program it anew",
     "unplug the tablet and plug it in again: the station programs it anew"},
    {"Run VarnBootLoaderCli again with --row N",
     "Start the station with --row N (or update this tablet alone with --location and --row N)"},
    {"or run VarnBootLoaderCli again", "or unplug it and plug it in again: the station updates it"},
    {"Run VarnBootLoaderCli again",
     "Unplug the tablet and plug it in again: the station updates it"},
    {"run VarnBootLoaderCli again", "unplug the tablet and plug it in again"},
};
}  // namespace

std::string StationWording(const std::string& note) {
  std::string text = note;
  for (const Wording& wording : kWordings) {
    const std::string run = wording.run;
    for (size_t at = text.find(run); at != std::string::npos; at = text.find(run, at)) {
      text.replace(at, run.size(), wording.station);
      // Continues behind the inserted text, so a phrase does not search its own replacement. Later
      // entries do scan it, so a station text must not contain a run phrase.
      at += std::string(wording.station).size();
    }
  }
  return text;
}
