#pragma once
// Run events as text lines: each line of a tablet prefixed with its location ("sim-1: ..."),
// errors on standard error, and at the end of --all one summary line per tablet. Progress is
// a line a tenth, or a bar per tablet redrawn on the terminal (`bars`).
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "app/cli/render/RunEvents.h"

class BarScreen;

class LabelledText : public IRunEvents {
 public:
  // quiet: only outcomes, summaries and errors. progress: progress at all. bars: the
  // terminal's bars (every line is printed around them); null: progress lines.
  LabelledText(bool quiet, bool progress, FILE* out = stdout, FILE* err = stderr,
               BarScreen* bars = nullptr);

  int ProgressStep() const override;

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
  void Found(const std::string& location, uint16_t release, const std::string& serial) override;
  void Restart(const std::string& location, const RestartConfirmation& how) override;
  void Watching() override;
  void StationEnded(int status, int tablets, int failed) override;

 protected:
  // A line of the tablet at `location` (empty: of the run).
  void Line(FILE* stream, const std::string& location, const std::string& text);
  // A line as it stands.
  void Print(FILE* stream, const std::string& text);
  bool Quiet() const { return m_quiet; }
  bool ShowsProgress() const { return m_progress; }
  FILE* Out() const { return m_out; }
  BarScreen* Bars() const { return m_bars; }
  // Lines without the tablet's location in front (a run of one tablet, which its notes place).
  void Unlabelled() { m_labelled = false; }

 private:
  bool m_quiet;
  bool m_progress;
  FILE* m_out;
  FILE* m_err;
  BarScreen* m_bars;
  bool m_labelled = true;
  std::mutex m_mutex;
  std::map<std::string, std::string> m_shownStatus;  // by location; guarded by m_mutex
};

// "1a2b:3c01" and the like, as --list and the JSON events show identities.
std::string VidPidText(uint16_t vendorId, uint16_t productId);
