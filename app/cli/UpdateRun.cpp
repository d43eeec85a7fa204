#include "app/cli/UpdateRun.h"

#include "app/cli/ConsoleNotes.h"
#include "app/cli/ConsoleWindow.h"
#include "app/cli/DeniedNodes.h"
#include "app/cli/ExitStatus.h"
#include "app/cli/InterruptGuard.h"
#include "app/cli/TabletUpdate.h"
#include "app/config/ProductConfig.h"
#include "app/dialog/StatusTexts.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "app/frontend/FrontEndSetup.h"

int RunConsoleUpdate(ConsoleWindow& window, FrontEndSetup& setup, const FrontEndOptions& options,
                     const HexLineList* image) {
  if (options.simulate.enabled)
    window.Note(ConsoleNotes::SimulatedRun(options.simulate));
  // Declared before the dialog: the link thread reports retransmissions to it until the
  // dialog has stopped the link.
  ConsoleNotes notes(options.configPath.empty() ? DefaultConfigPath() : options.configPath,
                     options.quiet);
  notes.SetLocator([&setup](const std::string& path) { return setup.Backend().LocationOf(path); });
  notes.SetImageFile(image);
  CVarnBootLoaderDlg dialog(window, setup.Backend());
  setup.Configure(dialog);
  TabletUpdateSettings settings = TabletSettingsFor(options);
  settings.image = image;
  ConfigureTabletDialog(dialog, settings);
  window.SetDialog(&dialog);
  window.SetStatusObserver([&](const std::string& text) {
    // From "Burning..." (set before the image load, so before any erase can go out) to the
    // outcome, the tablet is being erased or programmed: an interrupt then waits for this
    // loop, which stops the link and says where the tablet stands.
    if (text == text::kBurning)
      interruptguard::SetDeferred(true);
    else if (TabletOutcomeStatus(text, settings.strict) != exitstatus::kNone)
      interruptguard::SetDeferred(false);
    for (const std::string& note : notes.OnStatus(dialog, text))
      window.Note(note);
  });
  dialog.m_link.SetRetransmitObserver(
      [&notes](uint8_t command, uint16_t transmission, uint16_t total) {
        notes.OnRetransmit(command, transmission, total);
      });
  dialog.m_link.m_hidPort.SetNoteObserver(
      [&notes](const std::string& note) { notes.OnPortNote(note); });
  const auto showQueued = [&] {
    for (const std::string& note : notes.TakeQueued())
      window.Note(note);
  };

  dialog.OnInitDialog();
  if (window.Ended()) {
    window.SetDialog(nullptr);
    const int status = window.LastMessageBox() == text::kConfigMissing
                           ? exitstatus::kConfigMissing
                           : exitstatus::kConfigIllFormed;
    window.Note(notes.ConfigProblem(status));
    return status;
  }

  const int status = DriveTabletUpdate(
      window, dialog, settings,
      [&](int outcomeStatus, const std::string& text) {
        window.StopProgress();
        window.PrintOutcome(text);
        showQueued();
        if (options.quiet && outcomeStatus != exitstatus::kSuccess)
          window.Note(text);
        for (const std::string& note :
             notes.OnOutcome(dialog, outcomeStatus, DeniedNodes(setup.PlatformBackend()))) {
          window.Note(note);
        }
      },
      showQueued);
  if (status == exitstatus::kInterrupted) {
    // Nothing more went to the tablet; it stays in its bootloader, where the next run finds
    // it and updates it from the erase.
    window.StopProgress();
    window.Note(
        "interrupted during the update. The tablet waits in its bootloader; run "
        "VarnBootLoaderCli again to finish the update.");
  } else if (status == exitstatus::kTimeout) {
    window.Note("no outcome in time (last status: " + window.LastStatus() + ")");
  }
  window.SetDialog(nullptr);
  return status;
}
