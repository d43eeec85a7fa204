#pragma once
// The text of a one-tablet run without --json: the text lines of LabelledText with no location
// in front, and what that run adds to them. A stage that was answered keeps its bar's line.
// The release before the update is told by the found note, so the found event draws nothing;
// the tablet's return is a note. With --quiet, the dialog's failed outcome goes to standard
// error too, so a script that keeps only standard error keeps why.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/cli/render/LabelledText.h"

class PlainRunText final : public LabelledText {
 public:
  PlainRunText(bool quiet, bool progress, FILE* out = stdout, FILE* err = stderr,
               BarScreen* bars = nullptr);

  void Status(const std::string& location, const std::string& text) override;
  void Progress(const std::string& location, const std::string& stage, int percent, int done,
                int total) override;
  void Outcome(const std::string& location, int status, const std::string& text) override;
  void Found(const std::string& location, uint16_t release, const std::string& serial) override;
  void Restart(const std::string& location, const RestartConfirmation& how) override;
  // The last status text, shown or not (quiet).
  const std::string& LastStatus() const { return m_lastStatus; }

 private:
  std::string m_lastStatus;  // the dialog's last status text, shown or not
  bool m_found = false;      // found in normal mode, with this release
  uint16_t m_releaseBefore = 0;
};
