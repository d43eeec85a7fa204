/*
 * Turns each event it overrides into a JSON object built by the eventobject functions and passes
 * it to Write, which makes it one line of text and puts it on m_out. Quiet holds back status,
 * progress and found events; the others are written regardless. Failures take a second path as
 * well, as a plain text line on m_err, and m_mutex guards both streams because events arrive from
 * several tablets' threads.
 */
#include "app/cli/render/JsonEvents.h"

#include <nlohmann/json.hpp>

#include "app/cli/render/EventObjects.h"
#include "app/cli/render/JsonText.h"
#include "app/cli/render/OutputWrite.h"

std::string JsonString(const std::string& text) {
  return JsonText(nlohmann::json(text));
}

JsonEvents::JsonEvents(bool quiet, bool progress, FILE* out, FILE* err)
    : m_quiet(quiet), m_progress(progress), m_out(out), m_err(err) {}

void JsonEvents::Write(const nlohmann::ordered_json& object) {
  // The text is built before the lock is taken, so threads wait for each other only during the
  // write. The line feed is part of the same string, so no other event can get between an object
  // and its end.
  const std::string line = JsonText(object) + "\n";
  std::lock_guard<std::mutex> lock(m_mutex);
  WriteAndFlush(m_out, line);  // a failure on standard output is told when the run ends
}

void JsonEvents::Status(const std::string& location, const std::string& text) {
  if (!m_quiet)
    Write(eventobject::Status(location, text));
}

void JsonEvents::Progress(const std::string& location, const std::string& stage, int percent,
                          int done, int total) {
  if (!m_quiet && m_progress)
    Write(eventobject::Progress(location, stage, percent, done, total));
}

void JsonEvents::Outcome(const std::string& location, int status, const std::string& text) {
  Write(eventobject::Outcome(location, status, text));
}

void JsonEvents::Error(const std::string& location, const std::string& text) {
  // Status and file keep their defaults (-1 and empty), which stand for none named.
  RunError error;
  error.location = location;
  error.text = text;
  Failure(error);
}

void JsonEvents::Failure(const RunError& error) {
  // Write has released m_mutex when it returns; the lock below would deadlock otherwise, since
  // std::mutex is not recursive. Another thread's event may therefore come between the object and
  // its text line.
  Write(eventobject::Failure(error));
  // The English text is preferred where there is one, while the object above is built from the
  // whole error. With location "sim-1" the line begins "VarnBootLoaderCli: sim-1: "; with an empty
  // location the text follows the program's name directly.
  const std::string line =
      "VarnBootLoaderCli: " + (error.location.empty() ? std::string() : error.location + ": ") +
      (error.english.empty() ? error.text : error.english) + "\n";
  std::lock_guard<std::mutex> lock(m_mutex);
  std::fputs(line.c_str(), m_err);
  std::fflush(m_err);
}

void JsonEvents::Note(const std::string& location, const std::string& text) {
  Write(eventobject::Note(location, text));
}

void JsonEvents::Tablet(const PresentTablet& tablet) {
  Write(eventobject::Tablet(tablet));
}

void JsonEvents::Found(const std::string& location, uint16_t release, const std::string& serial) {
  if (!m_quiet)
    Write(eventobject::Found(location, release, serial));
}

void JsonEvents::Restart(const std::string& location, const RestartConfirmation& how) {
  Write(eventobject::Restart(location, how));
}

void JsonEvents::Summary(const std::string& location, int status, const std::string& text) {
  Write(eventobject::Summary(location, status, text));
}

void JsonEvents::TabletSummary(const std::string& location, const std::string& serial, int status,
                               const std::string& text) {
  Write(eventobject::TabletSummary(location, serial, status, text));
}

void JsonEvents::Finished(int status, int tablets, int failed) {
  Write(eventobject::Finished(status, tablets, failed));
}

void JsonEvents::Watching() {
  Write(eventobject::Watching());
}

void JsonEvents::StationEnded(int status, int tablets, int failed) {
  Write(eventobject::StationEnded(status, tablets, failed));
}
