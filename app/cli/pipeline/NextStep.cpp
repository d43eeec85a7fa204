/*
 * Turns a next step into words for one of two readers: the person running the console program, or
 * a station's operator. Both functions read one constant table, and the sentence form is made from
 * the lower-case one, so a wording is changed in one place only.
 */
#include "app/cli/pipeline/NextStep.h"

#include <cctype>

namespace {
struct Words {
  NextStep step;
  const char* run;      // as one who runs the console program does it
  const char* station;  // as a station's operator does it
};
// Searched by step, so the order of rows is free. A new NextStep needs a row here, or its text
// comes out empty at run time.
constexpr Words kWords[] = {
    {NextStep::kReplugAndRunAgain,
     "unplug the tablet, plug it in again and run VarnBootLoaderCli again",
     "unplug the tablet and plug it in again: the station takes it anew"},
    {NextStep::kFinishUpdate, "run VarnBootLoaderCli again to finish the update",
     "unplug the tablet and plug it in again: the station finishes the update"},
    {NextStep::kPlugInAndFinish,
     "plug it in again and run VarnBootLoaderCli again to finish the update",
     "plug it in again: the station finishes the update"},
    {NextStep::kUpdateIt, "run VarnBootLoaderCli again to update it",
     "unplug the tablet and plug it in again: the station updates it"},
    {NextStep::kProgramAnew, "run VarnBootLoaderCli again to program it anew",
     "unplug the tablet and plug it in again: the station programs it anew"},
    {NextStep::kWithRow, "run VarnBootLoaderCli again with --row N",
     "start the station with --row N (or update this tablet alone with --location and --row N)"},
    {NextStep::kOrRunAgain, "or run VarnBootLoaderCli again",
     "or unplug it and plug it in again: the station updates it"},
    {NextStep::kRunAgain, "run VarnBootLoaderCli again",
     "unplug the tablet and plug it in again: the station updates it"},
};
}  // namespace

std::string NextStepText(NextStep step, bool station) {
  for (const Words& words : kWords) {
    if (words.step == step)
      return station ? words.station : words.run;
  }
  return std::string();
}

std::string NextStepSentence(NextStep step, bool station) {
  std::string text = NextStepText(step, station);
  // An empty text has no first letter to raise. With one, "run VarnBootLoaderCli again" becomes
  // "Run VarnBootLoaderCli again".
  if (!text.empty())
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}
