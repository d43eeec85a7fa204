#pragma once
// Run events as JSON: one object per line, flushed at once, so a script reads each event as it
// happens. The objects are described in app/cli/README.md.
#include <cstdio>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "app/cli/render/RunEvents.h"

class JsonEvents final : public IRunEvents {
 public:
  // Errors also go to `err` as a line of text, so a script that reads only standard output
  // still leaves the user a word.
  JsonEvents(bool quiet, bool progress, FILE* out = stdout, FILE* err = stderr);

  void Status(const std::string& location, const std::string& text) override;
  void Progress(const std::string& location, const std::string& stage, int percent, int done,
                int total) override;
  void Outcome(const std::string& location, int status, const std::string& text) override;
  void Error(const std::string& location, const std::string& text) override;
  void Failure(const RunError& error) override;
  void Note(const std::string& location, const std::string& text) override;
  void Tablet(const PresentTablet& tablet) override;
  void Summary(const std::string& location, int status, const std::string& text) override;
  void Finished(int status, int tablets, int failed) override;
  void TabletSummary(const std::string& location, const std::string& serial, int status,
                     const std::string& text) override;
  void Found(const std::string& location, uint16_t release, const std::string& serial) override;
  void Restart(const std::string& location, const RestartConfirmation& how) override;
  void Watching() override;
  void StationEnded(int status, int tablets, int failed) override;

 private:
  void Write(const nlohmann::ordered_json& object);

  bool m_quiet;
  bool m_progress;
  FILE* m_out;
  FILE* m_err;
  std::mutex m_mutex;
};

// `text` as a JSON string with its quotes. Bytes that are not UTF-8 (a text in another code
// page) become U+FFFD, so the output is always valid JSON (JsonText.h).
std::string JsonString(const std::string& text);
