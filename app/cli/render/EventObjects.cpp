/*
 * Builds the objects that stand for the run's events; nothing is printed or kept here. Begin sets
 * the event's kind and location, AddStatus adds an exit status with its name, and each builder
 * then fills in its own fields. Some unknown values have their key left out, others keep it with
 * an empty or null value, so a reader must allow for both.
 */
#include "app/cli/render/EventObjects.h"

#include "app/cli/render/LabelledText.h"
#include "app/dialog/Outcomes.h"

namespace {
// The outcome's name beside its exit status (and the text it ended with, where two share it).
void AddStatus(EventObject& object, int status, const std::string& text = std::string()) {
  object["status"] = status;
  // The text tells apart outcomes that share a status; callers that pass none leave the status
  // alone to decide. An ending without a name gets no "name" key.
  const std::string name = OutcomeName(OutcomeOfEnding(status, text));
  if (!name.empty())
    object["name"] = name;
}

EventObject Begin(const char* event, const std::string& location) {
  EventObject object;
  object["event"] = event;
  // Events of the whole run have an empty location and so carry no "location" key.
  if (!location.empty())
    object["location"] = location;
  return object;
}
}  // namespace

namespace eventobject {
EventObject Status(const std::string& location, const std::string& text) {
  EventObject object = Begin("status", location);
  object["text"] = text;
  return object;
}

EventObject Progress(const std::string& location, const std::string& stage, int percent, int done,
                     int total) {
  EventObject object = Begin("progress", location);
  object["stage"] = stage;
  object["percent"] = percent;
  object["done"] = done;
  object["total"] = total;
  return object;
}

EventObject Outcome(const std::string& location, int status, const std::string& text) {
  EventObject object = Begin("outcome", location);
  AddStatus(object, status, text);
  object["text"] = text;
  return object;
}

EventObject Failure(const RunError& error) {
  EventObject object = Begin("error", error.location);
  // A negative status means that the error has none; 0 is still written.
  if (error.status >= 0)
    AddStatus(object, error.status);
  object["text"] = error.text;
  if (!error.english.empty())
    object["english"] = error.english;
  if (!error.file.empty())
    object["file"] = error.file;
  return object;
}

EventObject Note(const std::string& location, const std::string& text) {
  EventObject object = Begin("note", location);
  object["text"] = text;
  return object;
}

EventObject Tablet(const PresentTablet& tablet) {
  const std::string id = VidPidText(tablet.vendorId, tablet.productId);
  EventObject object = Begin("tablet", tablet.location);
  object["mode"] = tablet.bootloader ? "bootloader" : "normal";
  // The id text is cut at fixed places: four characters, one separator that is skipped, then the
  // rest.
  object["vid"] = id.substr(0, 4);
  object["pid"] = id.substr(5);
  object["interface"] = tablet.interfaceNumber;
  // Rows count from 0 inside the program and from 1 in events: row 0 is told as 1, and -1 would be
  // told as 0.
  object["row"] = tablet.row + 1;
  object["release"] = ReleaseText(tablet.release);
  if (!tablet.serial.empty())
    object["serial"] = tablet.serial;
  if (!tablet.planName.empty()) {
    object["plan"] = tablet.planName;
    object["plan_text"] = tablet.plan;
    // An unknown release (0) is told as empty text here, but as null in Plan.
    object["image_release"] = tablet.imageRelease != 0 ? ReleaseText(tablet.imageRelease) : "";
  }
  return object;
}

EventObject Summary(const std::string& location, int status, const std::string& text) {
  // The empty serial makes TabletSummary leave out that key.
  return TabletSummary(location, std::string(), status, text);
}

EventObject TabletSummary(const std::string& location, const std::string& serial, int status,
                          const std::string& text) {
  EventObject object = Begin("summary", location);
  if (!serial.empty())
    object["serial"] = serial;
  AddStatus(object, status, text);
  object["text"] = text;
  return object;
}

EventObject Finished(int status, int tablets, int failed) {
  EventObject object = Begin("finished", "");
  AddStatus(object, status);
  object["tablets"] = tablets;
  object["failed"] = failed;
  return object;
}

EventObject Found(const std::string& location, uint16_t release, const std::string& serial) {
  EventObject object = Begin("found", location);
  object["release"] = ReleaseText(release);
  if (!serial.empty())
    object["serial"] = serial;
  return object;
}

EventObject Plan(const std::string& location, const TabletPlan& plan) {
  EventObject object = Begin("plan", location);
  object["model"] = plan.model;
  object["row"] = plan.row + 1;
  // Both branches are made an EventObject so that release 0 gives a null value; left bare, nullptr
  // would have to share the text's type.
  object["image_release"] =
      plan.imageRelease == 0 ? EventObject(nullptr) : EventObject(ReleaseText(plan.imageRelease));
  return object;
}

// Writes either the release or the note's text, never both, as "confirmed" tells.
EventObject Restart(const std::string& location, const RestartConfirmation& how) {
  EventObject object = Begin("restart", location);
  object["confirmed"] = how.confirmed;
  object["run_application"] = how.runApplications;
  if (how.confirmed)
    object["release"] = ReleaseText(how.release);
  else
    object["text"] = how.note;
  return object;
}

EventObject Watching() {
  return Begin("watching", "");
}

EventObject StationEnded(int status, int tablets, int failed) {
  // The event is still named "finished"; "watch" is what sets it apart.
  EventObject object = Finished(status, tablets, failed);
  object["watch"] = true;
  return object;
}
}  // namespace eventobject
