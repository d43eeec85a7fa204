/*
 * Builds the English notes that go with a tablet's update, from the dialog's current state and
 * from what earlier calls remembered. OnStatus must see the status texts as they come, even in
 * quiet mode, because it records whether a normal-mode tablet was found, where, and whether its
 * bootloader answered; OnOutcome words its advice from those fields. Notes raised on other threads
 * go through OnRetransmit and OnPortNote into a queue under a mutex, which TakeQueued empties. The
 * mutex guards that queue alone, not the remembered fields.
 */
#include "app/cli/pipeline/TabletNotes.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/cli/history/RunHistory.h"
#include "app/cli/pipeline/DialogView.h"
#include "app/cli/pipeline/NextStep.h"
#include "app/config/ConfigSearch.h"
#include "app/config/ProductConfig.h"
#include "app/dialog/StatusTexts.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "hex/ImageSummary.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "link/Frame.h"

namespace {
// ", serial X" for a tablet's USB serial number; empty when it has none.
std::string SerialText(const std::string& serial) {
  return serial.empty() ? std::string() : ", serial " + serial;
}

// `digits` is a minimum width with leading zeros, not a limit: Hex(0x5A, 4) gives "005A". Eight
// hex digits are the most a 32-bit value needs, so the widths used here fit the buffer.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

// The casts keep the low 16 bits, so even a negative ID prints as four digits. Identity(0x1234,
// 0x0A, -1) gives "1234:000A (any interface)".
std::string Identity(int32_t vid, int32_t pid, int32_t mi) {
  return Hex(static_cast<uint16_t>(vid), 4) + ":" + Hex(static_cast<uint16_t>(pid), 4) +
         (mi < 0 ? " (any interface)" : " interface " + std::to_string(mi));
}

// The places config.ini was looked for, one indented line each.
std::string ConfigSearchList() {
  const ConfigPlaces places = CurrentConfigPlaces();
  std::string list;
  for (const std::string& path : ConfigCandidates(places))
    list += "  " + path + "\n";
  if (places.executableDirectory.empty())
    list += "  (not beside the program: its folder is unknown)\n";
  // The check is needed because removing the last character of an empty string is undefined.
  if (!list.empty())
    list.pop_back();  // the note's own line end follows
  return list;
}

// "row 2", "rows 1 and 2", "rows 1, 2 and 3" (0-based rows, told 1-based).
std::string RowList(const std::vector<int>& rows) {
  std::string text = rows.size() == 1 ? "row " : "rows ";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0)
      text += i + 1 == rows.size() ? " and " : ", ";
    text += std::to_string(rows[i] + 1);
  }
  return text;
}

// BootCommandName may give null, which must not reach the string concatenation in OnRetransmit;
// the general wording takes its place.
const char* CommandName(uint8_t command) {
  const char* name = BootCommandName(command);
  return name != nullptr ? name : "a command";
}
}  // namespace

TabletNotes::TabletNotes(std::string configPath, bool quiet)
    : m_configPath(std::move(configPath)), m_quiet(quiet) {}

std::string TabletNotes::SimulatedRun(const SimulateOptions& simulate) {
  // Several tablets take the --simulate identity alike, or config.ini's rows in turn.
  const unsigned count = std::max(1u, simulate.count);
  std::string line = std::string("simulated run: ") +
                     (count == 1 ? "the tablet is" : "the tablets are") +
                     " simulated on an in-process HID bus, no real device is touched";
  const std::string tablets = count == 1 ? std::string()
                                         : std::to_string(count) + " tablets, sim-0 to sim-" +
                                               std::to_string(count - 1) + ", ";
  // A given identity is printed as it stands. Otherwise only config.ini is named as the source,
  // since no rows are passed to this function.
  if (simulate.identityGiven) {
    line += " (" + tablets + (count == 1 ? "" : "each ") + "tablet " +
            Identity(simulate.normalVid, simulate.normalPid, simulate.normalMi) + ", bootloader " +
            Hex(simulate.bootVid, 4) + ":" + Hex(simulate.bootPid, 4) + ")";
  } else if (count == 1) {
    line += " (the identities of the first product in config.ini)";
  } else {
    line += " (" + tablets +
            "taking the products of config.ini in turn: sim-0 the first, sim-1 the second, and so "
            "on)";
  }
  return line;
}

// Any outcome other than kConfigMissing is worded as an ill-formed file, so call this for those
// two configuration outcomes only. An empty path means that no candidate was found, and the whole
// search list is shown instead.
std::string TabletNotes::ConfigProblem(Outcome outcome) const {
  if (outcome == Outcome::kConfigMissing && m_configPath.empty())
    return "config.ini missing: none of these exists\n" + ConfigSearchList();
  if (outcome == Outcome::kConfigMissing)
    return "config.ini missing: no file at " + m_configPath;
  return "config.ini ill-formed: " + m_configPath +
         " (section [Products] needs ListNum from 1 to " + std::to_string(kMaxProductCount) +
         " and rows 1 to ListNum)";
}

// Rows are counted from 0 inside and from 1 in the text, as in config.ini. The index is not
// checked here, so the dialog must already have a row.
std::string TabletNotes::ProductRow(const DialogView& dialog) const {
  return "product row " + std::to_string(dialog.RowIndex() + 1) + " of " + m_configPath;
}

std::string TabletNotes::RowAndPlace(const DialogView& dialog) const {
  if (m_detailed)
    return ProductRow(dialog) + ", " + At(dialog);
  // Without a location the short form falls back to the device path, so the operator still gets a
  // place.
  const std::string location = dialog.KeptLocation();
  return "row " + std::to_string(dialog.RowIndex() + 1) +
         (location.empty() ? ", at " + dialog.KeptPath() : ", location " + location);
}

std::string TabletNotes::At(const DialogView& dialog) const {
  // The location as the port read it when it kept the device: a tablet asked to restart
  // leaves that place a moment later.
  const std::string path = dialog.KeptPath();
  const std::string location = dialog.KeptLocation();
  return "at " + path + (location.empty() ? "" : ", location " + location);
}

// Needs a valid row index, which OnStatus checks before calling. A negative interface number on
// either side matches any number. With equal IDs and bootMi values -1, 0 and 1, row 0 shares with
// rows 1 and 2, but row 1 shares only with row 0.
std::vector<int> TabletNotes::RowsSharingBootloader(const DialogView& dialog) const {
  const ProductEntry& taken = dialog.Rows()[static_cast<size_t>(dialog.RowIndex())];
  std::vector<int> rows;
  for (size_t i = 0; i < dialog.Rows().size(); ++i) {
    const ProductEntry& row = dialog.Rows()[i];
    const bool sameInterface = row.bootMi < 0 || taken.bootMi < 0 || row.bootMi == taken.bootMi;
    if (static_cast<int>(i) != dialog.RowIndex() && row.bootVid == taken.bootVid &&
        row.bootPid == taken.bootPid && sameInterface) {
      rows.push_back(static_cast<int>(i));
    }
  }
  return rows;
}

// Describes the image file if one was set, else the library image for the dialog's row. An empty
// result means there is no image to tell of; it is not reported as an error here, as OutcomeNoteOf
// words the kNoImage outcome.
std::vector<std::string> TabletNotes::ImageNotes(const DialogView& dialog) const {
  HexLineList library;
  // `lines` points either at the local list or at the shared image file, so both must stay alive
  // until the summary is made.
  const HexLineList* lines = &library;
  std::string name;
  std::string sha256;
  if (m_imageFile != nullptr) {
    lines = m_imageFile;  // read in place: every tablet of a run shares it
    name = "image file";
    sha256 = m_imageFileSha256;
  } else {
    const ProductEntry& row = dialog.Rows()[static_cast<size_t>(dialog.RowIndex())];
    // The library is looked up by the row's normal identity even when the tablet was found in its
    // bootloader. The chosen row therefore decides which image is described.
    const int index = Vbl_SetTabletType(row.normalVid, row.normalPid, row.normalMi, 0);
    if (index < 0 || Vbl_GetAsciiData(index, &library) <= 0)
      return {};
    name = "image " + std::to_string(index);
    sha256 = LibraryImageSha256(index);
  }
  if (lines->empty())
    return {};
  const ImageSummary summary = SummarizeImage(*lines);
  // A library image's boot-flash data is how those images are made: said with the details.
  if (!m_detailed && m_imageFile == nullptr)
    return {name + ": " + LinesText(summary) + ", CRC-16 0x" + Hex(summary.crc, 4)};
  // An image file reaches this full form even without details, so its left-out data is always
  // told. The hash is dropped from the line when it is empty.
  std::vector<std::string> notes = {name + ": " + LinesText(summary) + ", " + RangeText(summary) +
                                    (sha256.empty() ? "" : ", SHA-256 " + sha256)};
  for (const std::string& leftOut : LeftOutTexts(summary))
    notes.push_back(name + ": " + leftOut);
  return notes;
}

// The order matters: facts needed after the outcome are stored first, and quiet mode only
// suppresses the notes. Returning early for quiet at the top would leave OnOutcome with the wrong
// history.
std::vector<std::string> TabletNotes::OnStatus(const DialogView& dialog, const std::string& text) {
  std::vector<std::string> notes;
  // A READ_BOOT_INFO reply, accepted or not: the device answered as a bootloader.
  if (text == text::kDeviceOk || text == text::kDeviceNonsupport)
    m_bootloaderAnswered = true;
  // The window goes on after this text; the console says why, and how to stop there.
  if (text == text::kDeviceNonsupport && !dialog.IsStrict() && !m_quiet) {
    notes.push_back(
        "the bootloader's answer to READ_BOOT_INFO was not the expected one (first byte 1, "
        "second at most 2); the update goes on, as the window's does. With --strict it "
        "would stop here, before the erase");
  }
  // The code below indexes the rows directly, so a status text that comes without a valid row ends
  // here, keeping any note already made.
  if (dialog.RowIndex() < 0 || dialog.RowIndex() >= static_cast<int>(dialog.Rows().size())) {
    return notes;
  }
  const ProductEntry& row = dialog.Rows()[static_cast<size_t>(dialog.RowIndex())];
  if (text == text::kBootloaderMode) {
    // The normal-mode search has just picked this tablet and asked it to restart.
    m_normalModeFound = true;
    // These are copied now because the dialog's kept device can change once the tablet restarts,
    // while NoDeviceNotes must still name the place and identity of this moment.
    m_releaseBefore = dialog.KeptRelease();
    m_awaitedBootloader = Identity(row.bootVid, row.bootPid, row.bootMi);
    m_foundAt = At(dialog);
    if (m_quiet)
      return notes;
    notes.push_back("tablet found: " + Identity(row.normalVid, row.normalPid, row.normalMi) +
                    ", release " + ReleaseText(m_releaseBefore) + ", " + RowAndPlace(dialog) +
                    SerialText(dialog.KeptSerial()) + "; asking it to restart into its bootloader");
  } else if (text == text::kBurning && !m_quiet) {
    // The connection loop has reached the bootloader; the image is loaded next.
    notes.push_back(
        std::string(m_normalModeFound ? "bootloader found: " : "tablet found in its bootloader: ") +
        Identity(row.bootVid, row.bootPid, row.bootMi) + ", " + RowAndPlace(dialog));
    // A tablet first seen in normal mode has already shown its model. Only one met directly in its
    // bootloader can be mistaken for another row's.
    if (!m_normalModeFound) {
      const std::vector<int> shared = RowsSharingBootloader(dialog);
      if (!shared.empty()) {
        const std::string taken = std::to_string(dialog.RowIndex() + 1);
        // With row index 0 and `shared` {1, 2} this reads "rows 2 and 3 of ... show the same
        // bootloader identity as row 1". The reason in brackets appears only if SetBootloaderRow
        // gave one.
        notes.push_back("the model cannot be told from the bootloader: " + RowList(shared) +
                        " of " + m_configPath + (shared.size() == 1 ? " shows" : " show") +
                        " the same bootloader identity as row " + taken + "; the tablet is taken " +
                        "as row " + taken +
                        (m_bootloaderRowWhy.empty() ? "" : " (" + m_bootloaderRowWhy + ")") +
                        " and its image is programmed");
      }
    }
    // The image is described on kBurning, whichever mode the tablet was found in.
    for (const std::string& note : ImageNotes(dialog))
      notes.push_back(note);
  }
  return notes;
}

void TabletNotes::OnRetransmit(uint8_t command, uint16_t transmission, uint16_t total) {
  // Read without the lock: `m_quiet` is set by the constructor and not changed afterwards. Quiet
  // mode drops the note for good rather than holding it back.
  if (m_quiet)
    return;
  std::lock_guard<std::mutex> lock(m_queueMutex);
  m_queued.push_back(std::string("no reply to ") + CommandName(command) + ", sending again (" +
                     std::to_string(transmission) + " of " + std::to_string(total) + ")");
}

// Shares the queue with OnRetransmit, so both kinds of note come out in the order they arrived.
void TabletNotes::OnPortNote(const std::string& note) {
  if (m_quiet)
    return;
  std::lock_guard<std::mutex> lock(m_queueMutex);
  m_queued.push_back(note);
}

std::vector<std::string> TabletNotes::TakeQueued() {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  // Moves the notes out and leaves an empty queue in one step under the lock, so each note is
  // handed over once and one added meanwhile waits for the next call.
  return std::exchange(m_queued, {});
}

std::string BackInNormalModeNote(const RestartConfirmation& how, bool foundInNormalMode,
                                 uint16_t releaseBefore) {
  std::string note = "the tablet is back in normal mode" +
                     (how.location.empty() ? std::string() : " at location " + how.location) +
                     ", release " + ReleaseText(how.release);
  // `releaseBefore` has a meaning only for a tablet first found in normal mode; for one found in
  // its bootloader the comparison is left out.
  if (foundInNormalMode)
    note += " (before the update: " + ReleaseText(releaseBefore) + ")";
  // A single send is the normal case and is not mentioned.
  if (how.runApplications > 1)
    note += "; RUN_APPLICATION was sent " + std::to_string(how.runApplications) + " times";
  return note;
}

namespace {
// The notes that are only text: where the tablet stands after the outcome, and what to do
// next (joined to it by `join`; none where `join` is null).
struct OutcomeNote {
  Outcome outcome;
  const char* text;
  // Its first character also picks the wording: after '.' the next step is written as a sentence
  // of its own, after ';' as a continuation.
  const char* join;
  NextStep next;
};
// Holds the outcomes whose text needs nothing from the dialog. OutcomeNoteOf searches it before
// its switch, so an outcome listed here never reaches a case there.
const OutcomeNote kOutcomeNotes[] = {
    {Outcome::kEraseFlashGiveUp,
     "no reply to ERASE_FLASH: the tablet may be partly erased and waits in its bootloader", "; ",
     NextStep::kFinishUpdate},
    {Outcome::kProgramFlashGiveUp,
     "no reply to PROGRAM_FLASH: the tablet is erased and partly programmed and waits in its "
     "bootloader",
     "; ", NextStep::kFinishUpdate},
    {Outcome::kReadCrcGiveUp,
     "no reply to READ_CRC: the tablet is programmed but not checked and waits in its "
     "bootloader",
     "; ", NextStep::kFinishUpdate},
    {Outcome::kNotAccepted,
     "the tablet's READ_BOOT_INFO reply was not accepted, so with --strict nothing was erased; "
     "the tablet waits in its bootloader",
     nullptr, NextStep::kRunAgain},
    {Outcome::kDeviceLost,
     "the tablet went away during the update (unplugged?); if it was already being erased or "
     "programmed its firmware is incomplete",
     ". ", NextStep::kPlugInAndFinish},
    {Outcome::kNoRecords,
     "the image for this tablet holds no record to program; the tablet was erased and waits in "
     "its bootloader",
     nullptr, NextStep::kRunAgain},
};
}  // namespace

// Tells three situations apart, in this order: the tablet restarted but the devices that came were
// refused, it restarted and nothing came, or no normal-mode tablet was picked at all. The first
// two depend on what OnStatus stored at kBootloaderMode and return early.
std::vector<std::string> TabletNotes::NoDeviceNotes(
    const DialogView& dialog, const std::vector<std::string>& deniedNodes) const {
  std::vector<std::string> notes;
  const std::vector<std::string> refused = dialog.Trouble().refusedBootloaders;
  // Tested before the plain "never came" case, which would otherwise claim that no bootloader
  // appeared although a device with its identity did.
  if (m_normalModeFound && !refused.empty()) {
    // Devices of that identity came, but none could be the bootloader.
    std::string note =
        "the tablet found " + m_foundAt + " was asked to restart into its bootloader; " +
        (refused.size() == 1 ? "a device" : "devices") + " with the bootloader identity " +
        m_awaitedBootloader + " appeared" +
        (dialog.PinnedLocation().empty() ? std::string()
                                         : " at location " + dialog.PinnedLocation()) +
        " (from " + m_configPath + "), but none was taken as the bootloader:";
    for (const std::string& why : refused)
      note += "\n  " + why;
    // The reasons, one indented line each, and the advice stay in a single note, so they cannot be
    // separated when printed.
    notes.push_back(note + "\nCheck that config.ini names this product's bootloader; then " +
                    NextStepText(NextStep::kReplugAndRunAgain, m_station));
    return notes;
  }
  // A wait of 0 means no time was set, and the "within" part is then left out.
  if (m_normalModeFound) {
    // The tablet was there: it was asked to restart, and its bootloader never came.
    notes.push_back(
        "the tablet found " + m_foundAt +
        " was asked to restart into its bootloader, but no bootloader " + m_awaitedBootloader +
        " appeared" +
        (m_arrivalWaitSeconds == 0
             ? std::string()
             : " within " + std::to_string(m_arrivalWaitSeconds) + " s (--arrival-wait)") +
        (dialog.PinnedLocation().empty() ? std::string()
                                         : " at location " + dialog.PinnedLocation()) +
        " (from " + m_configPath + "); " + NextStepText(NextStep::kReplugAndRunAgain, m_station));
    // Its bootloader may have come and been closed to this user.
    for (const std::string& denied : deniedNodes)
      notes.push_back("seen but not opened: " + denied);
    return notes;
  }
  std::string searched = "no configured tablet found; searched for";
  for (const ProductEntry& row : dialog.Rows()) {
    // Comparing addresses finds the first row, which gets a space while later ones get "; ". This
    // relies on Rows() giving the same vector on each call.
    searched += (&row == &dialog.Rows().front() ? " " : "; ") +
                Identity(row.normalVid, row.normalPid, row.normalMi) + " or its bootloader " +
                Identity(row.bootVid, row.bootPid, row.bootMi);
  }
  const std::string& pinned = dialog.PinnedLocation();
  notes.push_back(searched + (pinned.empty() ? std::string() : " at location " + pinned) +
                  " (from " + m_configPath + ")");
  for (const std::string& denied : deniedNodes)
    notes.push_back("seen but not opened: " + denied);
  const CHidPort::Trouble trouble = dialog.Trouble();
  // Reached only when no restart was announced through kBootloaderMode. The device's own error
  // text is added if there is one.
  if (trouble.requestRefused) {
    notes.push_back("the tablet refused the request to restart into its bootloader (string " +
                    std::to_string(CHidPort::kBootloaderStringIndex) + ")" +
                    (trouble.requestError.empty() ? "" : ": " + trouble.requestError));
  }
  return notes;
}

// The listed rows share one identity, so that of the first stands for all. If the list is empty or
// its first index is out of range, the identity is left out rather than read out of bounds.
std::string TabletNotes::AmbiguousNote(const DialogView& dialog) const {
  const std::vector<int>& rows = dialog.SharedBootloaderRows();
  const ProductEntry* row =
      rows.empty() || static_cast<size_t>(rows.front()) >= dialog.Rows().size()
          ? nullptr
          : &dialog.Rows()[static_cast<size_t>(rows.front())];
  return "tablet found in its bootloader " + At(dialog) + ": its bootloader identity" +
         (row == nullptr ? std::string()
                         : " " + Identity(row->bootVid, row->bootPid, row->bootMi)) +
         " is that of " + RowList(rows) + " of " + m_configPath +
         ", whose models the bootloader cannot tell apart, so nothing was sent to it and it was "
         "not erased. " +
         NextStepSentence(NextStep::kWithRow, m_station) +
         ", N the config.ini row of this tablet's model, to program that row's image";
}

// Tries the fixed table first, then the outcomes whose words depend on the dialog or on remembered
// state. Outcomes without a note give an empty string, which OnOutcome drops.
std::string TabletNotes::OutcomeNoteOf(const DialogView& dialog, Outcome outcome) const {
  for (const OutcomeNote& note : kOutcomeNotes) {
    if (note.outcome == outcome) {
      // For kDeviceLost the join is ". ", so NextStepSentence is used; for kEraseFlashGiveUp it is
      // "; ", so NextStepText continues the line.
      return note.join == nullptr
                 ? std::string(note.text)
                 : note.text + std::string(note.join) +
                       (note.join[0] == '.' ? NextStepSentence(note.next, m_station)
                                            : NextStepText(note.next, m_station));
    }
  }
  switch (outcome) {
    case Outcome::kAmbiguousBootloader:
      return AmbiguousNote(dialog);
    case Outcome::kNoImage:
      // A missing image can come to light before or after the bootloader has replied, and only a
      // reply allows the claim that the tablet waits there.
      return m_bootloaderAnswered ? "the image library holds no firmware for this tablet; it was "
                                    "not erased and waits in its bootloader"
                                  : "the image library holds no firmware for this tablet; nothing "
                                    "was sent to erase it";
    case Outcome::kReadBootInfoGiveUp:
      return "the device found under the bootloader identity (" + At(dialog) +
             ") never answered READ_BOOT_INFO, so it was not taken for a bootloader and nothing "
             "was erased. Check that it is this product's bootloader (config.ini), then " +
             NextStepText(NextStep::kReplugAndRunAgain, m_station);
    case Outcome::kVerificationFailed:
      // Strict mode leaves the new firmware unstarted, so the tablet is still in its bootloader.
      // Otherwise the firmware runs despite the mismatch, and the user must be told that it may be
      // damaged.
      return dialog.IsStrict()
                 ? "the checksum the tablet computed differs from the image's; with --strict its "
                   "firmware was not started: the tablet waits in its bootloader; " +
                       NextStepText(NextStep::kProgramAnew, m_station)
                 : "the checksum the tablet computed differs from the image's; its new firmware "
                   "was started but may be damaged. " +
                       NextStepSentence(NextStep::kProgramAnew, m_station);
    default:
      return std::string();
  }
}

std::vector<std::string> TabletNotes::OnOutcome(const DialogView& dialog, Outcome outcome,
                                                const std::vector<std::string>& deniedNodes) const {
  std::vector<std::string> notes;
  // kNoDevice can need several notes, so it has its own function; other outcomes have at most one.
  if (outcome == Outcome::kNoDevice)
    notes = NoDeviceNotes(dialog, deniedNodes);
  else if (const std::string note = OutcomeNoteOf(dialog, outcome); !note.empty())
    notes.push_back(note);
  const CHidPort::Trouble trouble = dialog.Trouble();
  // Failed writes are told after any failure, even in quiet mode, as they may explain it. After a
  // success they are only a detail, which quiet mode leaves out.
  if (trouble.failedWrites > 0 && (outcome != Outcome::kBurnSuccess || !m_quiet)) {
    notes.push_back("a report could not be written to the tablet (" +
                    std::to_string(trouble.failedWrites) + " time" +
                    (trouble.failedWrites == 1 ? "" : "s") + ")" +
                    (trouble.writeError.empty() ? "" : "; the last: " + trouble.writeError));
  }
  return notes;
}
