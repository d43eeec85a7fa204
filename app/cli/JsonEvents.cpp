/*
 * Turns the events of a run into JSON objects, each written to the output stream with a newline
 * after it, and repeats errors as plain text on the error stream. The event methods build an
 * object through Begin, add their own keys and hand it to Write, which holds m_mutex while it
 * prints, so the threads of several tablets can report through one instance. Quiet mode drops
 * status, progress and found events; outcomes, errors, notes and summaries are written regardless.
 */
#include "app/cli/JsonEvents.h"

#include <nlohmann/json.hpp>

#include "app/cli/JsonText.h"
#include "app/cli/OutputWrite.h"
#include "app/cli/TextEvents.h"
#include "app/dialog/Outcomes.h"

namespace {
using Object = nlohmann::ordered_json;

// The outcome's name beside its exit status (and the text it ended with, where two share it).
void AddStatus(Object& object, int status, const std::string& text = std::string()) {
  object["status"] = status;
  const std::string name = OutcomeName(OutcomeOfEnding(status, text));
  // A status without a named outcome gets no "name" key at all, rather than an empty one.
  if (!name.empty())
    object["name"] = name;
}
// Starts every event with the same leading keys; ordered_json keeps insertion order, so whatever
// the caller adds comes after them. An empty location, as in the events about the whole run,
// leaves its key out.
Object Begin(const char* event, const std::string& location) {
  Object object;
  object["event"] = event;
  if (!location.empty())
    object["location"] = location;
  return object;
}
}  // namespace

std::string JsonString(const std::string& text) {
  return JsonText(nlohmann::json(text));
}

JsonEvents::JsonEvents(bool quiet, bool progress, FILE* out, FILE* err)
    : m_quiet(quiet), m_progress(progress), m_out(out), m_err(err) {}

void JsonEvents::Write(const nlohmann::ordered_json& object) {
  // The line is built before the lock is taken, so threads hold each other up only for the write
  // itself; the lock keeps the lines of two tablets from mixing.
  const std::string line = JsonText(object) + "\n";
  std::lock_guard<std::mutex> lock(m_mutex);
  WriteAndFlush(m_out, line);  // a failure on standard output is told when the run ends
}

void JsonEvents::Status(const std::string& location, const std::string& text) {
  if (m_quiet)
    return;
  Object object = Begin("status", location);
  object["text"] = text;
  Write(object);
}

void JsonEvents::Progress(const std::string& location, const std::string& stage, int percent,
                          int done, int total) {
  if (m_quiet || !m_progress)
    return;
  Object object = Begin("progress", location);
  object["stage"] = stage;
  object["percent"] = percent;
  object["done"] = done;
  object["total"] = total;
  Write(object);
}

void JsonEvents::Outcome(const std::string& location, int status, const std::string& text) {
  Object object = Begin("outcome", location);
  AddStatus(object, status, text);
  object["text"] = text;
  Write(object);
}

// Goes through Failure with the status RunError starts with, so the text reaches both streams.
void JsonEvents::Error(const std::string& location, const std::string& text) {
  RunError error;
  error.location = location;
  error.text = text;
  Failure(error);
}

void JsonEvents::Failure(const RunError& error) {
  Object object = Begin("error", error.location);
  // A negative status means the error carries none; 0 and above is written with its outcome's
  // name.
  if (error.status >= 0)
    AddStatus(object, error.status);
  object["text"] = error.text;
  if (!error.english.empty())
    object["english"] = error.english;
  if (!error.file.empty())
    object["file"] = error.file;
  Write(object);
  // The plain line prefers the English wording when there is one, while the JSON object carries
  // both. The location prefix is dropped when empty.
  const std::string line =
      "VarnBootLoaderCli: " + (error.location.empty() ? std::string() : error.location + ": ") +
      (error.english.empty() ? error.text : error.english) + "\n";
  // Write has released m_mutex by now. The mutex is not recursive, so calling Write with it held
  // would deadlock; the price is that another thread's event may come between the two outputs.
  std::lock_guard<std::mutex> lock(m_mutex);
  std::fputs(line.c_str(), m_err);
  std::fflush(m_err);
}

void JsonEvents::Note(const std::string& location, const std::string& text) {
  Object object = Begin("note", location);
  object["text"] = text;
  Write(object);
}

void JsonEvents::Tablet(const PresentTablet& tablet) {
  const std::string id = VidPidText(tablet.vendorId, tablet.productId);
  Object object = Begin("tablet", tablet.location);
  object["mode"] = tablet.bootloader ? "bootloader" : "normal";
  // Cuts the joined text by position: characters 0 to 3 are the vendor ID, character 4 is a
  // separator and is skipped, the rest is the product ID. Changing the format of VidPidText breaks
  // both keys.
  object["vid"] = id.substr(0, 4);
  object["pid"] = id.substr(5);
  object["interface"] = tablet.interfaceNumber;
  // Rows are 0-based in the program and 1-based for the user, as with --row: row 0 is written as
  // 1.
  object["row"] = tablet.row + 1;
  object["release"] = ReleaseText(tablet.release);
  if (!tablet.serial.empty())
    object["serial"] = tablet.serial;
  // The three plan keys come together or not at all. An image release of 0 is written as an empty
  // string, so the key is still there for a reader.
  if (!tablet.planName.empty()) {
    object["plan"] = tablet.planName;
    object["plan_text"] = tablet.plan;
    object["image_release"] = tablet.imageRelease != 0 ? ReleaseText(tablet.imageRelease) : "";
  }
  Write(object);
}

void JsonEvents::Found(const std::string& location, uint16_t release, const std::string& serial) {
  if (m_quiet)
    return;
  Object object = Begin("found", location);
  object["release"] = ReleaseText(release);
  if (!serial.empty())
    object["serial"] = serial;
  Write(object);
}

void JsonEvents::Restart(const std::string& location, const RestartConfirmation& how) {
  Object object = Begin("restart", location);
  object["confirmed"] = how.confirmed;
  object["run_application"] = how.runApplications;
  // A confirmed restart carries the release the tablet came back with, an unconfirmed one the note
  // that explains it; never both.
  if (how.confirmed)
    object["release"] = ReleaseText(how.release);
  else
    object["text"] = how.note;
  Write(object);
}

void JsonEvents::Summary(const std::string& location, int status, const std::string& text) {
  Object object = Begin("summary", location);
  AddStatus(object, status, text);
  object["text"] = text;
  Write(object);
}

// Uses the same "summary" event name as Summary, with the serial number added ahead of the status
// when it is known.
void JsonEvents::TabletSummary(const std::string& location, const std::string& serial, int status,
                               const std::string& text) {
  Object object = Begin("summary", location);
  if (!serial.empty())
    object["serial"] = serial;
  AddStatus(object, status, text);
  object["text"] = text;
  Write(object);
}

void JsonEvents::Finished(int status, int tablets, int failed) {
  Object object = Begin("finished", "");
  AddStatus(object, status);
  object["tablets"] = tablets;
  object["failed"] = failed;
  Write(object);
}

void JsonEvents::Watching() {
  Write(Begin("watching", ""));
}

void JsonEvents::StationEnded(int status, int tablets, int failed) {
  Object object = Begin("finished", "");
  AddStatus(object, status);
  object["tablets"] = tablets;
  object["failed"] = failed;
  // Apart from this key the object equals the one from Finished, so a reader needs it to tell the
  // two endings apart.
  object["watch"] = true;
  Write(object);
}
