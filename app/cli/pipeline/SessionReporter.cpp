/*
 * Turns the events of one tablet's session into notes passed to m_tell and, where a history is
 * set, into one record of the update. Attach stores the session that the later calls read and
 * hooks up its observers; until then status and outcome calls do nothing. Status texts arrive
 * during the run and also capture the release the tablet leaves, which Record needs once the
 * session reports its end. A tablet left alone before an update goes through RecordBeforeUpdate
 * instead, and both ways share RecordHeader, RecordImage and Append.
 */
#include "app/cli/pipeline/SessionReporter.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/cli/history/HistoryRecord.h"
#include "app/cli/history/RunHistory.h"
#include "app/cli/pipeline/DeniedNodes.h"
#include "app/config/ProductConfig.h"
#include "app/dialog/StatusTexts.h"
#include "app/frontend/FrontEndSetup.h"
#include "imagelib/VarnBootLoaderSrc.h"

SessionReporter::SessionReporter(FrontEndSetup& setup, const FrontEndOptions& options,
                                 const TabletUpdateSettings& settings, Tell tell)
    : m_setup(setup),
      m_options(options),
      m_tell(std::move(tell)),
      m_notes(options.configPath.empty() ? DefaultConfigPath() : options.configPath,
              options.quiet) {
  m_notes.SetImageFile(settings.image, settings.imageFile.sha256);
  m_notes.SetDetailed(options.verbose || options.run.json);
  m_notes.SetStation(settings.station);
  m_imageFile = settings.image != nullptr;
  m_imageFileIs = settings.imageFile;
  m_history = settings.history;
  // kLoopSeconds is the floor: a shorter configured wait is raised to it, a longer one is kept.
  m_notes.SetArrivalWait(std::max(settings.arrivalWaitSeconds, ArrivalWait::kLoopSeconds));
  if (settings.bootloaderRow >= 0)
    m_notes.SetBootloaderRow(settings.bootloaderRow, "named by --row");
}

void SessionReporter::Attach(DialogSession& session) {
  m_session = &session;
  // This callback comes from the link thread, so it only leaves its note in m_notes; ShowQueued
  // tells it later on the owning thread.
  session.SetRetransmitObserver([this](uint8_t command, uint16_t transmission, uint16_t total) {
    m_notes.OnRetransmit(command, transmission, total);
  });
  session.SetPortNoteObserver([this](const std::string& note) { m_notes.OnPortNote(note); });
  session.SetEndObserver([this](Outcome outcome) { Record(outcome); });
}

void SessionReporter::OnStatus(const std::string& text) {
  if (m_session == nullptr)
    return;
  // The normal-mode search has picked the tablet: the release it leaves.
  if (text == text::kBootloaderMode) {
    // The flag is kept apart from the release because 0 is a possible release number: Record then
    // writes "0.00" instead of leaving the field out.
    m_foundInNormalMode = true;
    m_releaseBefore = m_session->View().KeptRelease();
  }
  for (const std::string& note : m_notes.OnStatus(m_session->View(), text))
    m_tell(note);
}

void SessionReporter::ShowQueued() {
  for (const std::string& note : m_notes.TakeQueued())
    m_tell(note);
}

void SessionReporter::ConfigProblem(Outcome config) {
  m_tell(m_notes.ConfigProblem(config));
}

void SessionReporter::OnOutcome(Outcome outcome) {
  if (m_session == nullptr)
    return;
  for (const std::string& note :
       m_notes.OnOutcome(m_session->View(), outcome, DeniedNodes(m_setup.PlatformBackend())))
    m_tell(note);
}

namespace {
HistoryRecord RecordHeader() {
  HistoryRecord record;
  record.time = UtcTimeText(std::chrono::system_clock::now());
  record.host = HostName();
  record.version = VBL_PRODUCT_VERSION;
  return record;
}
}  // namespace

// Fills in either the file's path and hash or the library's index and hash, never both. The
// library image is looked up by the row's normal-mode identity, even when the tablet was found in
// its bootloader.
void SessionReporter::RecordImage(const ProductEntry& row, HistoryRecord* record) const {
  record->normal = IdentityText(row.normalVid, row.normalPid, row.normalMi);
  record->bootloader = IdentityText(row.bootVid, row.bootPid, row.bootMi);
  if (m_imageFile) {
    record->imageFile = m_imageFileIs.path;
    record->imageSha256 = m_imageFileIs.sha256;
  } else {
    record->imageIndex = Vbl_SetTabletType(row.normalVid, row.normalPid, row.normalMi, 0);
    record->imageSha256 = LibraryImageSha256(record->imageIndex);
  }
  // A release of 0 means unknown and leaves the field unset; 0x0102 is written as "1.02".
  if (const uint16_t image = ImageReleaseFor(m_options, row); image != 0)
    record->imageRelease = ReleaseText(image);
}

void SessionReporter::Append(const HistoryRecord& record) {
  RunHistory* history = m_history;
  std::string error;
  // A failed write is only told: nothing is returned, so it cannot change the outcome of the
  // update.
  if (history != nullptr && !history->Append(record, &error))
    m_tell("the record of this update could not be written to " + history->Path() + ": " + error);
}

void SessionReporter::Record(Outcome outcome) {
  if (m_history == nullptr || m_session == nullptr)
    return;
  const DialogView dialog = m_session->View();
  // Any one sign of a tablet is enough for a record: a row taken, a bootloader that answered, an
  // ambiguous bootloader, or a tablet the runner had listed.
  const bool rowTaken = dialog.RowTaken() != nullptr;
  // No tablet, no record: the search found none, or the run ended before it did.
  if (!rowTaken && !m_session->BootloaderAnswered() && outcome != Outcome::kAmbiguousBootloader &&
      !m_listed)
    return;
  HistoryRecord record = RecordHeader();
  record.location = m_session->Location();
  record.serial = !m_session->Serial().empty() ? m_session->Serial() : m_listedSerial;
  if (rowTaken) {
    const ProductEntry& row = *dialog.RowTaken();
    // Rows count from 0 in the code and from 1 in the record, so the first row is stored as 1.
    record.row = dialog.RowIndex() + 1;
    RecordImage(row, &record);
  }
  if (m_foundInNormalMode)
    record.releaseBefore = ReleaseText(m_releaseBefore);
  // A confirmation that ran but did not see the tablet return leaves releaseAfter unset.
  const bool back = m_session->Confirmed() && m_session->Confirmation().confirmed;
  if (back)
    record.releaseAfter = ReleaseText(m_session->Confirmation().release);
  record.status = ExitStatusOf(outcome);
  record.name = OutcomeName(outcome);
  record.text = m_session->OutcomeLine(outcome);
  if (outcome == Outcome::kInterrupted && !m_session->InterruptedStage().empty())
    record.text += " " + m_session->InterruptedStage();
  const DialogSession::StageTimes times = m_session->Times();
  record.eraseMs = times.eraseMs;
  record.programMs = times.programMs;
  record.updateMs = times.updateMs;
  Append(record);
}

void SessionReporter::RecordBeforeUpdate(const ReleaseDecision& decision, Outcome outcome,
                                         const std::string& text) {
  if (m_history == nullptr)
    return;
  HistoryRecord record = RecordHeader();
  record.location = decision.location;
  record.serial = decision.serial;
  if (m_session != nullptr) {
    const std::vector<ProductEntry>& rows = m_session->Rows();
    // A decision without a tablet carries row -1; the check on both ends keeps it from indexing
    // the rows, and the record then goes out without row or image.
    if (decision.row >= 0 && static_cast<size_t>(decision.row) < rows.size()) {
      record.row = decision.row + 1;
      RecordImage(rows[static_cast<size_t>(decision.row)], &record);
    }
  }
  if (decision.tablet != 0)
    record.releaseBefore = ReleaseText(decision.tablet);
  record.status = ExitStatusOf(outcome);
  record.name = OutcomeName(outcome);
  record.text = text;
  Append(record);
}
