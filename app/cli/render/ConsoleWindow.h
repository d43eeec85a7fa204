#pragma once
// The console program's window layer: status texts go to standard output as they change, a
// progress bar is drawn on the terminal of standard error (percentage lines on standard output
// otherwise), message boxes go to standard error.
#include <cstdio>
#include <string>

#include "app/cli/pipeline/TabletWindow.h"

class BarScreen;

class ConsoleWindow final : public TabletWindow {
 public:
  struct Settings {
    bool quiet = false;         // only the outcome and errors
    bool progress = true;       // draw progress at all
    BarScreen* bars = nullptr;  // the terminal's bars; null: percentage lines
  };
  explicit ConsoleWindow(const Settings& settings, FILE* out = stdout, FILE* err = stderr);

  // Prints a status text that the quiet mode held back (the outcome).
  void PrintOutcome(const std::string& text);
  // Prints the run's outcome on standard output unless it is already the last line there.
  void ShowOutcomeLine(const std::string& text);
  void StopProgress() override;
  // A line for the user on standard error ("VarnBootLoaderCli: " in front), below any bar.
  void Note(const std::string& line);

 private:
  void OnItemTextChanged(int id, const std::string& text) override;
  void OnProgressMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void OnMessageBox(const std::string& text) override;
  int ProgressStep() const override;
  void ShowProgress(const std::string& stage, int percent, int done, int total,
                    bool completed) override;
  // Prints on `stream`, around the bar where one is drawn.
  void Print(FILE* stream, const std::string& text);

  Settings m_settings;
  FILE* m_out;
  FILE* m_err;
  std::string m_lastStatus;
  int m_max = 0;
};
