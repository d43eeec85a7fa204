#pragma once
// A window layer that hands the dialog's status texts, progress and message boxes to run
// events, labelled with one tablet's location. One per tablet, owned by that tablet's thread.
#include <string>

#include "app/cli/pipeline/TabletWindow.h"

class IRunEvents;

class EventWindow final : public TabletWindow {
 public:
  EventWindow(IRunEvents& events, std::string location, bool progress);

  const std::string& Location() const { return m_location; }
  void StopProgress() override { m_progress = false; }

 private:
  void OnItemTextChanged(int id, const std::string& text) override;
  void OnProgressMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void OnMessageBox(const std::string& text) override;
  int ProgressStep() const override;
  void ShowProgress(const std::string& stage, int percent, int done, int total,
                    bool completed) override;

  IRunEvents& m_events;
  std::string m_location;
  bool m_progress;
  std::string m_shownStatus;
  int m_max = 0;
};
