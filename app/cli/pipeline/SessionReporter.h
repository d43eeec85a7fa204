#pragma once
// The console notes of one tablet's session, the same in every runner (the plain run, --json,
// --all and --watch): the session's dialog, link and port report to TabletNotes, and each
// note goes to `tell` as it comes (standard error in the plain run, a run event otherwise).
#include <functional>
#include <string>

#include "app/cli/pipeline/DialogSession.h"
#include "app/cli/pipeline/ReleasePolicy.h"
#include "app/cli/pipeline/TabletNotes.h"

class FrontEndSetup;
struct HistoryRecord;

class SessionReporter {
 public:
  using Tell = std::function<void(const std::string& note)>;
  // Made before the session and outliving it: the link thread reports retransmissions until
  // the session has stopped the link.
  SessionReporter(FrontEndSetup& setup, const FrontEndOptions& options,
                  const TabletUpdateSettings& settings, Tell tell);

  // Wires the session's link and port to the notes (before Run). The runner's status
  // listener calls OnStatus.
  void Attach(DialogSession& session);
  void OnStatus(const std::string& text);
  // The notes other threads left (retransmissions, what the port passed over); owning thread.
  void ShowQueued();
  // The English line beside a configuration message box.
  void ConfigProblem(Outcome config);
  // Once the outcome is known: where the tablet stands and how to recover.
  void OnOutcome(Outcome outcome);
  // The tablet the runner listed for this update (its USB serial number; empty: none). A tablet
  // listed is recorded whatever becomes of it (pulled out before the search found it, left
  // alone in its bootloader), under the serial number it was listed with where the update saw
  // none.
  void SetListed(bool listed, const std::string& serial) {
    m_listed = listed;
    m_listedSerial = serial;
  }
  // A tablet left alone before anything was sent to it (up to date, or a newer release than
  // the image's): its record in the run's history, before its outcome is told.
  void RecordBeforeUpdate(const ReleaseDecision& decision, Outcome outcome,
                          const std::string& text);

 private:
  // Once the session's outcome is final: the tablet's record in the run's history.
  void Record(Outcome outcome);
  // The row's image (library index or --image file, its hash and release) in `record`.
  void RecordImage(const ProductEntry& row, HistoryRecord* record) const;
  void Append(const HistoryRecord& record);

  FrontEndSetup& m_setup;
  const FrontEndOptions& m_options;
  Tell m_tell;
  TabletNotes m_notes;
  DialogSession* m_session = nullptr;
  bool m_imageFile = false;         // the --image file's lines, not the library's image
  RunImageFile m_imageFileIs;       // its path and SHA-256
  RunHistory* m_history = nullptr;  // where the record goes; null: none
  bool m_foundInNormalMode = false;
  bool m_listed = false;
  std::string m_listedSerial;
  uint16_t m_releaseBefore = 0;  // as the tablet showed it when it was found in normal mode
};
