/*
 * Collects explanatory notes about one tablet's session and passes each to the m_tell callback.
 * Attach must come first for notes that look at the dialog: until then OnStatus and OnOutcome do
 * nothing, while ConfigProblem and OnRestart work without a session.
 */
#include "app/cli/SessionNotes.h"

#include <algorithm>
#include <utility>

#include "app/cli/DeniedNodes.h"
#include "app/config/ProductConfig.h"
#include "app/frontend/FrontEndSetup.h"

SessionNotes::SessionNotes(FrontEndSetup& setup, const FrontEndOptions& options,
                           const TabletUpdateSettings& settings, Tell tell)
    : m_setup(setup),
      m_tell(std::move(tell)),
      m_notes(options.configPath.empty() ? DefaultConfigPath() : options.configPath,
              options.quiet) {
  m_notes.SetImageFile(settings.image);
  // The loop's own wait is the lower bound; a shorter setting does not reduce it.
  m_notes.SetArrivalWait(std::max(settings.arrivalWaitSeconds, ArrivalWait::kLoopSeconds));
  // A negative row means none is known. Rows are 0-based here but --row is 1-based, so --row 3
  // matches row 2.
  if (settings.bootloaderRow >= 0) {
    m_notes.SetBootloaderRow(settings.bootloaderRow,
                             settings.bootloaderRow == options.run.row - 1
                                 ? "named by --row"
                                 : "the model seen at this location in normal mode");
  }
}

void SessionNotes::Attach(TabletSession& session) {
  m_session = &session;
  CVarnBootLoaderDlg& dialog = session.Dialog();
  // Both observers capture this, so this object must stay in place for as long as the link can
  // call them. They only record; ShowQueued tells what has been queued.
  dialog.m_link.SetRetransmitObserver(
      [this](uint8_t command, uint16_t transmission, uint16_t total) {
        m_notes.OnRetransmit(command, transmission, total);
      });
  dialog.m_link.m_hidPort.SetNoteObserver(
      [this](const std::string& note) { m_notes.OnPortNote(note); });
}

void SessionNotes::OnStatus(const std::string& text) {
  if (m_session == nullptr)
    return;
  for (const std::string& note : m_notes.OnStatus(m_session->Dialog(), text))
    m_tell(note);
}

void SessionNotes::ShowQueued() {
  for (const std::string& note : m_notes.TakeQueued())
    m_tell(note);
}

void SessionNotes::ConfigProblem(Outcome config) {
  m_tell(m_notes.ConfigProblem(config));
}

void SessionNotes::OnOutcome(Outcome outcome) {
  if (m_session == nullptr)
    return;
  // The denied nodes are looked up afresh at the outcome, from the platform backend.
  for (const std::string& note :
       m_notes.OnOutcome(m_session->Dialog(), outcome, DeniedNodes(m_setup.PlatformBackend())))
    m_tell(note);
}

void SessionNotes::OnRestart(const RestartConfirmation& how) {
  for (const std::string& note : m_notes.OnRestart(how))
    m_tell(note);
}
