#include "app/cli/JsonEvents.h"

#include "app/cli/TextEvents.h"
#include "app/dialog/Outcomes.h"

namespace {
// Length of the valid UTF-8 sequence at `at`, or 0.
size_t Utf8Length(const std::string& text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned min = 0;
  unsigned value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size())
    return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80)
      return 0;
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  return length;
}

std::string Field(const char* name, const std::string& text) {
  return std::string(",\"") + name + "\":" + JsonString(text);
}
std::string Field(const char* name, int value) {
  return std::string(",\"") + name + "\":" + std::to_string(value);
}
std::string BoolField(const char* name, bool value) {
  return std::string(",\"") + name + "\":" + (value ? "true" : "false");
}
// The outcome's name beside its exit status (and the text it ended with, where two share it).
std::string NameOf(int status, const std::string& text = std::string()) {
  const std::string name = OutcomeName(OutcomeOfEnding(status, text));
  return name.empty() ? std::string() : Field("name", name);
}
std::string Begin(const char* event, const std::string& location) {
  std::string object = std::string("{\"event\":\"") + event + "\"";
  if (!location.empty())
    object += Field("location", location);
  return object;
}
}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c >= 0x80) {
      const size_t length = Utf8Length(text, i);
      if (length == 0) {
        out += "\\ufffd";
        ++i;
        continue;
      }
      out.append(text, i, length);
      i += length;
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

JsonEvents::JsonEvents(bool quiet, bool progress, FILE* out, FILE* err)
    : m_quiet(quiet), m_progress(progress), m_out(out), m_err(err) {}

void JsonEvents::Write(const std::string& object) {
  const std::string line = object + "}\n";
  std::lock_guard<std::mutex> lock(m_mutex);
  std::fputs(line.c_str(), m_out);
  std::fflush(m_out);
}

void JsonEvents::Status(const std::string& location, const std::string& text) {
  if (!m_quiet)
    Write(Begin("status", location) + Field("text", text));
}

void JsonEvents::Progress(const std::string& location, const std::string& stage, int percent,
                          int done, int total) {
  if (m_quiet || !m_progress)
    return;
  Write(Begin("progress", location) + Field("stage", stage) + Field("percent", percent) +
        Field("done", done) + Field("total", total));
}

void JsonEvents::Outcome(const std::string& location, int status, const std::string& text) {
  Write(Begin("outcome", location) + Field("status", status) + NameOf(status, text) +
        Field("text", text));
}

void JsonEvents::Error(const std::string& location, const std::string& text) {
  RunError error;
  error.location = location;
  error.text = text;
  Failure(error);
}

void JsonEvents::Failure(const RunError& error) {
  std::string object = Begin("error", error.location);
  if (error.status >= 0)
    object += Field("status", error.status) + NameOf(error.status);
  object += Field("text", error.text);
  if (!error.english.empty())
    object += Field("english", error.english);
  if (!error.file.empty())
    object += Field("file", error.file);
  Write(object);
  const std::string line =
      "VarnBootLoaderCli: " + (error.location.empty() ? std::string() : error.location + ": ") +
      (error.english.empty() ? error.text : error.english) + "\n";
  std::lock_guard<std::mutex> lock(m_mutex);
  std::fputs(line.c_str(), m_err);
  std::fflush(m_err);
}

void JsonEvents::Note(const std::string& location, const std::string& text) {
  Write(Begin("note", location) + Field("text", text));
}

void JsonEvents::Tablet(const PresentTablet& tablet) {
  const std::string id = VidPidText(tablet.vendorId, tablet.productId);
  Write(Begin("tablet", tablet.location) +
        Field("mode", tablet.bootloader ? "bootloader" : "normal") + Field("vid", id.substr(0, 4)) +
        Field("pid", id.substr(5)) + Field("interface", tablet.interfaceNumber) +
        Field("row", tablet.row + 1) + Field("release", ReleaseText(tablet.release)) +
        (tablet.planName.empty()
             ? std::string()
             : Field("plan", tablet.planName) + Field("plan_text", tablet.plan) +
                   Field("image_release",
                         tablet.imageRelease != 0 ? ReleaseText(tablet.imageRelease) : "")));
}

void JsonEvents::Found(const std::string& location, uint16_t release) {
  if (!m_quiet)
    Write(Begin("found", location) + Field("release", ReleaseText(release)));
}

void JsonEvents::Restart(const std::string& location, const RestartConfirmation& how) {
  std::string object = Begin("restart", location) + BoolField("confirmed", how.confirmed) +
                       Field("run_application", how.runApplications);
  if (how.confirmed)
    object += Field("release", ReleaseText(how.release));
  else
    object += Field("text", how.note);
  Write(object);
}

void JsonEvents::Summary(const std::string& location, int status, const std::string& text) {
  Write(Begin("summary", location) + Field("status", status) + NameOf(status, text) +
        Field("text", text));
}

void JsonEvents::Finished(int status, int tablets, int failed) {
  Write(Begin("finished", "") + Field("status", status) + NameOf(status) +
        Field("tablets", tablets) + Field("failed", failed));
}

void JsonEvents::Watching() {
  Write(Begin("watching", ""));
}

void JsonEvents::StationEnded(int status, int tablets, int failed) {
  Write(Begin("finished", "") + Field("status", status) + NameOf(status) +
        Field("tablets", tablets) + Field("failed", failed) + BoolField("watch", true));
}
