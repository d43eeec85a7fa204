#pragma once
// What a user does next to finish or redo a tablet's update, said as that user does it: one who
// runs the console program runs it again; a station's operator unplugs the tablet and plugs it
// in again, and the station takes it anew. Every note that ends with a next step says it here.
#include <string>

enum class NextStep {
  kReplugAndRunAgain,  // a fault found before anything was erased: plug the tablet in anew
  kFinishUpdate,       // a partly done update is finished
  kPlugInAndFinish,    // a tablet that went away is plugged in again and finished
  kUpdateIt,           // a tablet not erased is updated
  kProgramAnew,        // a programmed tablet is programmed anew
  kWithRow,            // a tablet whose bootloader identity rows share, with --row N
  kOrRunAgain,         // after "unplug it and plug it in again": the other way
  kRunAgain,           // the update is tried again
};

// The words of `step`, beginning in lower case; `station`: as a station's operator does it.
std::string NextStepText(NextStep step, bool station);
// The same, beginning a sentence.
std::string NextStepSentence(NextStep step, bool station);
