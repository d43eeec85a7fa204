/*
 * Renders run events as text lines. Most events compose a text and hand it to Line, which puts the
 * location in front, and Print then makes it printable and writes it, through the BarScreen when
 * there is one and under m_mutex otherwise. Errors and notes go to m_err through Error, which
 * calls Print itself. Events that end a stage or the run take the bars away before their line is
 * printed. m_shownStatus links Status to Outcome, so that a closing text is not printed twice.
 */
#include "app/cli/render/LabelledText.h"

#include "app/cli/render/BarScreen.h"
#include "app/cli/render/OutputWrite.h"
#include "app/cli/render/PrintableText.h"

namespace {
// "all 2 tablets: Burn success.", "1 tablet: Burn success.".
std::string AllSucceeded(int tablets) {
  return tablets == 1 ? "1 tablet: Burn success."
                      : "all " + std::to_string(tablets) + " tablets: Burn success.";
}
}  // namespace

LabelledText::LabelledText(bool quiet, bool progress, FILE* out, FILE* err, BarScreen* bars)
    : m_quiet(quiet), m_progress(progress), m_out(out), m_err(err), m_bars(bars) {}

int LabelledText::ProgressStep() const {
  // A bar moves each percent; lines come once a tenth, so logs stay short.
  return m_bars != nullptr ? 1 : 10;
}

std::string VidPidText(uint16_t vendorId, uint16_t productId) {
  // Each number is at most four hex digits, so the longest text is 9 characters and its
  // terminating null.
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", vendorId, productId);
  return text;
}

void LabelledText::Line(FILE* stream, const std::string& location, const std::string& text) {
  Print(stream, location.empty() || !m_labelled ? text : location + ": " + text);
}

void LabelledText::Print(FILE* stream, const std::string& text) {
  // Lines carry the device's strings: only as text.
  const std::string line = PrintableText(text + "\n");
  // With bars, m_mutex is not taken: the whole line goes to the bar screen, which has to print it
  // around the bars it has drawn.
  if (m_bars != nullptr) {
    m_bars->Print(stream, line);
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // Print takes m_mutex itself, so a caller must not hold it; Status and Outcome close their
  // locked blocks before they call Line.
  WriteAndFlush(stream, line);
}

void LabelledText::Status(const std::string& location, const std::string& text) {
  // Returning before the text is recorded matters: with quiet, m_shownStatus stays empty, so
  // Outcome finds no match and prints its text even if the same status came before.
  if (m_quiet)
    return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shownStatus[location] = text;
  }
  // A new status (the outcome among them) ends the stage the tablet's bar showed; the next
  // stage draws it again.
  if (m_bars != nullptr)
    m_bars->Remove(location, false);
  Line(m_out, location, text);
}

void LabelledText::Progress(const std::string& location, const std::string& stage, int percent,
                            int done, int total) {
  if (m_quiet || !m_progress)
    return;
  // The bar gets the raw numbers and the stage; the text form below is used only without bars.
  if (m_bars != nullptr) {
    m_bars->Show(ProgressBar{location, stage, percent, done, total});
    return;
  }
  // At location "sim-1" with no stage, 40 percent and 4 of 10 done, this gives "sim-1: progress
  // 40% (4/10)".
  Line(m_out, location,
       "progress " + (stage.empty() ? std::string() : stage + " ") + std::to_string(percent) +
           "% (" + std::to_string(done) + "/" + std::to_string(total) + ")");
}

void LabelledText::Outcome(const std::string& location, int /*status*/, const std::string& text) {
  // The outcome tells how far the update came: the tablet's bar goes.
  if (m_bars != nullptr)
    m_bars->Remove(location, false);
  // An outcome's text that was the last status shown is not shown again.
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // If the last status shown at "sim-1" was "Burn success.", an outcome with that text returns
    // here and the line stands once. Any other text, or a location with no status shown, is
    // printed.
    const auto shown = m_shownStatus.find(location);
    if (shown != m_shownStatus.end() && shown->second == text)
      return;
  }
  Line(m_out, location, text);
}

void LabelledText::Error(const std::string& location, const std::string& text) {
  // Print is used instead of Line because the location belongs after the program's name:
  // "VarnBootLoaderCli: sim-1: ...". Quiet is not asked, so errors are shown in either case.
  Print(m_err, "VarnBootLoaderCli: " +
                   (location.empty() || !m_labelled ? std::string() : location + ": ") + text);
}

void LabelledText::Failure(const RunError& error) {
  Error(error.location, error.text);
  // A failure with an English text makes two lines, the text as specified first and the English
  // one below it.
  if (!error.english.empty())
    Error(error.location, error.english);
}

void LabelledText::Note(const std::string& location, const std::string& text) {
  // Notes share the form and the stream of errors, and like them are shown with quiet too.
  Error(location, text);
}

void LabelledText::Tablet(const PresentTablet& tablet) {
  // The row is 0-based and shown from 1, so row 0 reads "row 1"; a negative interface number reads
  // "any". The location is written into the line here, so Line is given an empty one and does not
  // put it in front again.
  std::string line =
      tablet.location + " " + (tablet.bootloader ? "bootloader" : "normal") + " " +
      VidPidText(tablet.vendorId, tablet.productId) + " interface " +
      (tablet.interfaceNumber < 0 ? std::string("any") : std::to_string(tablet.interfaceNumber)) +
      " row " + std::to_string(tablet.row + 1) + " release " + ReleaseText(tablet.release);
  if (!tablet.serial.empty())
    line += " serial " + tablet.serial;
  if (!tablet.plan.empty())
    line += ": " + tablet.plan;
  Line(m_out, "", line);
}

void LabelledText::Found(const std::string& location, uint16_t release, const std::string& serial) {
  if (!m_quiet)
    Line(m_out, location,
         "release " + ReleaseText(release) + " before the update" +
             (serial.empty() ? std::string() : " (serial " + serial + ")"));
}

void LabelledText::Restart(const std::string& location, const RestartConfirmation& how) {
  // Quiet hides only the good news: a return that was not confirmed is told as an error either
  // way.
  if (how.confirmed) {
    if (!m_quiet)
      Line(m_out, location, "back in normal mode, release " + ReleaseText(how.release));
  } else {
    Error(location, how.note);
  }
}

void LabelledText::Summary(const std::string& location, int status, const std::string& text) {
  if (m_bars != nullptr)
    m_bars->Remove(location, false);
  // The location is part of the text, so a summary names its tablet even after Unlabelled.
  Line(m_out, "", "summary " + location + ": " + std::to_string(status) + " " + text);
}

void LabelledText::Finished(int status, int tablets, int failed) {
  if (m_bars != nullptr)
    m_bars->RemoveAll();
  // No tablets must be handled before the failures are looked at: with 0 tablets and 0 failed, the
  // branch below would report success for all 0.
  if (tablets == 0) {
    Line(m_out, "", "no configured tablet found (status " + std::to_string(status) + ")");
    return;
  }
  // With 3 tablets, 1 failed and status 74 this reads "1 of 3 tablets failed (status 74)".
  Line(m_out, "",
       failed == 0 ? AllSucceeded(tablets)
                   : std::to_string(failed) + " of " + std::to_string(tablets) +
                         " tablets failed (status " + std::to_string(status) + ")");
}

void LabelledText::Watching() {
  Print(m_err,
        "VarnBootLoaderCli: watching for configured tablets; each one plugged in is updated "
        "(Ctrl-C ends)");
}

void LabelledText::StationEnded(int status, int tablets, int failed) {
  if (m_bars != nullptr)
    m_bars->RemoveAll();
  std::string text = "station ended: ";
  // The same order of cases as in Finished, for the same reason: an empty station has no failures
  // either.
  if (tablets == 0)
    text += "no tablet was updated (status " + std::to_string(status) + ")";
  else if (failed == 0)
    text += AllSucceeded(tablets);
  else
    text += std::to_string(failed) + " of " + std::to_string(tablets) + " tablets failed (status " +
            std::to_string(status) + ")";
  Line(m_out, "", text);
}
