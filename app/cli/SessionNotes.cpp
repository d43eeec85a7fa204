#include "app/cli/SessionNotes.h"

#include <chrono>
#include <utility>

#include "app/cli/DeniedNodes.h"
#include "app/cli/HistoryLog.h"
#include "app/cli/HistoryRecord.h"
#include "app/config/ProductConfig.h"
#include "app/dialog/StatusTexts.h"
#include "app/frontend/FrontEndSetup.h"
#include "imagelib/VarnBootLoaderSrc.h"

SessionNotes::SessionNotes(FrontEndSetup& setup, const FrontEndOptions& options,
                           const TabletUpdateSettings& settings, Tell tell)
    : m_setup(setup),
      m_tell(std::move(tell)),
      m_notes(options.configPath.empty() ? DefaultConfigPath() : options.configPath,
              options.quiet) {
  m_notes.SetImageFile(settings.image);
  m_imageFile = settings.image != nullptr;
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
  dialog.m_link.SetRetransmitObserver(
      [this](uint8_t command, uint16_t transmission, uint16_t total) {
        m_notes.OnRetransmit(command, transmission, total);
      });
  dialog.m_link.m_hidPort.SetNoteObserver(
      [this](const std::string& note) { m_notes.OnPortNote(note); });
  session.SetEndObserver([this](Outcome outcome) { Record(outcome); });
}

void SessionNotes::OnStatus(const std::string& text) {
  if (m_session == nullptr)
    return;
  // The normal-mode search has picked the tablet: the release it leaves.
  if (text == text::kBootloaderMode) {
    m_foundInNormalMode = true;
    m_releaseBefore = m_session->Dialog().m_link.m_hidPort.ReleaseNumber();
  }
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
  for (const std::string& note :
       m_notes.OnOutcome(m_session->Dialog(), outcome, DeniedNodes(m_setup.PlatformBackend())))
    m_tell(note);
}

void SessionNotes::OnRestart(const RestartConfirmation& how) {
  for (const std::string& note : m_notes.OnRestart(how))
    m_tell(note);
}

void SessionNotes::Record(Outcome outcome) {
  HistoryLog* history = RunHistory();
  if (history == nullptr || m_session == nullptr)
    return;
  CVarnBootLoaderDlg& dialog = m_session->Dialog();
  const bool rowTaken = dialog.m_productIndex >= 0 &&
                        dialog.m_productIndex < static_cast<int>(dialog.m_products.size());
  // No tablet, no record: the search found none, or the run ended before it did.
  if (!rowTaken && !m_session->BootloaderAnswered() && outcome != Outcome::kAmbiguousBootloader)
    return;
  HistoryRecord record;
  record.time = UtcTimeText(std::chrono::system_clock::now());
  record.host = HostName();
  record.version = VBL_PRODUCT_VERSION;
  record.location = m_session->Location();
  record.serial = m_session->Serial();
  if (rowTaken) {
    const ProductEntry& row = dialog.m_products[static_cast<size_t>(dialog.m_productIndex)];
    record.row = dialog.m_productIndex + 1;
    record.normal = IdentityText(row.normalVid, row.normalPid, row.normalMi);
    record.bootloader = IdentityText(row.bootVid, row.bootPid, row.bootMi);
    if (m_imageFile) {
      record.imageFile = CurrentRunImageFile().path;
      record.imageSha256 = CurrentRunImageFile().sha256;
    } else {
      record.imageIndex = Vbl_SetTabletType(row.normalVid, row.normalPid, row.normalMi, 0);
      record.imageSha256 = LibraryImageSha256(record.imageIndex);
    }
  }
  if (m_foundInNormalMode)
    record.releaseBefore = ReleaseText(m_releaseBefore);
  if (m_session->Confirmed() && m_session->Confirmation().confirmed)
    record.releaseAfter = ReleaseText(m_session->Confirmation().release);
  record.status = ExitStatusOf(outcome);
  record.name = OutcomeName(outcome);
  record.text = OutcomeText(outcome);
  const TabletSession::StageTimes times = m_session->Times();
  record.eraseMs = times.eraseMs;
  record.programMs = times.programMs;
  record.updateMs = times.updateMs;
  std::string error;
  if (!history->Append(record, &error))
    m_tell("the record of this update could not be written to " + history->Path() + ": " + error);
}
