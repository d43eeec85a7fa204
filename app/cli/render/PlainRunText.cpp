/*
 * Adapts the labelled text to a run of one tablet by dropping the location and overriding the
 * events that differ. Status and Found also store what they are told, for Outcome and Restart to
 * use later, so they have to come first.
 */
#include "app/cli/render/PlainRunText.h"

#include "app/cli/ExitStatus.h"
#include "app/cli/pipeline/TabletNotes.h"
#include "app/cli/render/BarScreen.h"

PlainRunText::PlainRunText(bool quiet, bool progress, FILE* out, FILE* err, BarScreen* bars)
    : LabelledText(quiet, progress, out, err, bars) {
  Unlabelled();
}

void PlainRunText::Status(const std::string& location, const std::string& text) {
  // Stored before the base class applies quiet, since Outcome needs it exactly when nothing was
  // shown.
  m_lastStatus = text;
  LabelledText::Status(location, text);
}

void PlainRunText::Progress(const std::string& location, const std::string& stage, int percent,
                            int done, int total) {
  // The base class prints a line where there are no bars, and nothing when quiet or without
  // progress.
  if (Bars() == nullptr || Quiet() || !ShowsProgress()) {
    LabelledText::Progress(location, stage, percent, done, total);
    return;
  }
  Bars()->Show(ProgressBar{location, stage, percent, done, total});
  // A stage that is done keeps its line.
  if (percent >= 100 && done == total)
    Bars()->Remove(location, true);
}

void PlainRunText::Outcome(const std::string& location, int status, const std::string& text) {
  LabelledText::Outcome(location, status, text);
  // The base class has put the text on standard output; this repeats it as a note.
  if (Quiet() && status != exitstatus::kSuccess && text == m_lastStatus)
    Note(location, text);
}

void PlainRunText::Found(const std::string& /*location*/, uint16_t release,
                         const std::string& /*serial*/) {
  m_found = true;
  m_releaseBefore = release;
}

void PlainRunText::Restart(const std::string& location, const RestartConfirmation& how) {
  // An unconfirmed return is noted even with quiet.
  if (!how.confirmed)
    Note(location, how.note);
  else if (!Quiet())
    Note(location, BackInNormalModeNote(how, m_found, m_releaseBefore));
}
