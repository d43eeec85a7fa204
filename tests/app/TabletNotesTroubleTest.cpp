// What the console program says after the outcome when the tablet refused the request to
// restart into its bootloader, or reports could not be written to it. Before, the request's
// result was dropped: a refused request ended in "no configured tablet found" alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/pipeline/EventWindow.h"
#include "app/cli/pipeline/TabletNotes.h"
#include "app/cli/render/PlainRunText.h"
#include "app/dialog/Outcomes.h"
#include "app/dialog/StatusTexts.h"
#include "app/dialog/VarnBootLoaderDlg.h"
#include "tests/link/LinkTestSupport.h"
#include "tests/link/RefusingBackend.h"

namespace {
// Compared as a whole with each note, so a change of wording in the program has to be made here
// too.
const char kRequestNote[] =
    "the tablet refused the request to restart into its bootloader (string 200): the device said "
    "no (error 31)";
// The count is part of the match: of the two WriteReports calls in the test, only the refused one
// may be counted.
const char kWriteNote[] =
    "a report could not be written to the tablet (1 time); the last: the device said no (error "
    "31)";

// No update is run here: a test works the dialog's port directly, then hands TabletNotes an
// outcome of its choice and looks at the notes it makes from the dialog's state.
class TabletNotesTroubleTest : public ::testing::Test {
 protected:
  TabletNotesTroubleTest()
      : out_(std::tmpfile()), text_(false, true, out_, out_), window_(text_, "", true) {}
  ~TabletNotesTroubleTest() override { std::fclose(out_); }

  // A new TabletNotes each time, so a note found comes from what the dialog's link remembers and
  // not from an earlier call. The empty list stands for no node closed to the user.
  std::vector<std::string> NotesAfter(Outcome outcome, bool quiet = false) {
    TabletNotes notes("config.ini", quiet);
    return notes.OnOutcome(dialog_, outcome, {});
  }
  static bool Has(const std::vector<std::string>& notes, const std::string& note) {
    return std::find(notes.begin(), notes.end(), note) != notes.end();
  }

  // Changed by the tests after the backend is built from it, and the next call on the port has to
  // follow. Members are built in the order declared, so it stays ahead of backend_, as out_, text_
  // and window_ stay ahead of what takes them.
  refusing::Behaviour behaviour_;
  refusing::OneDeviceBackend backend_{behaviour_};
  FILE* out_;
  PlainRunText text_;
  EventWindow window_;
  CVarnBootLoaderDlg dialog_{window_, backend_};
  RecordingWindow target_;
};

TEST_F(TabletNotesTroubleTest, ARefusedRestartRequestIsNamedWhenNoTabletWasFound) {
  CHidPort& port = dialog_.m_link.m_hidPort;
  ASSERT_EQ(port.FindDevice(refusing::kVid, refusing::kPid, &target_, -1), 1);
  port.RequestBootloaderMode();
  // An accepted request leaves no note, so the one expected below is due to the refusal alone.
  EXPECT_FALSE(Has(NotesAfter(Outcome::kNoDevice), kRequestNote));

  behaviour_.stringAccepted = false;
  port.RequestBootloaderMode();
  // The refusal has to outlast the closing of the device, since the notes are asked for only
  // afterwards.
  port.CloseDevice();
  EXPECT_TRUE(Has(NotesAfter(Outcome::kNoDevice), kRequestNote));
  EXPECT_TRUE(Has(NotesAfter(Outcome::kNoDevice, true), kRequestNote));
}

TEST_F(TabletNotesTroubleTest, FailedWritesAreNamedAfterTheOutcome) {
  CHidPort& port = dialog_.m_link.m_hidPort;
  ASSERT_EQ(port.FindDevice(refusing::kVid, refusing::kPid, &target_, -1), 1);
  const uint8_t bytes[3] = {1, 2, 3};
  port.WriteReports(bytes, 3);
  EXPECT_FALSE(Has(NotesAfter(Outcome::kReadBootInfoGiveUp), kWriteNote));

  behaviour_.writesAccepted = 0;
  port.WriteReports(bytes, 3);
  EXPECT_TRUE(Has(NotesAfter(Outcome::kReadBootInfoGiveUp), kWriteNote));
  EXPECT_TRUE(Has(NotesAfter(Outcome::kReadBootInfoGiveUp, true), kWriteNote));
  // Retransmission made up for it: said, but not in quiet mode.
  EXPECT_TRUE(Has(NotesAfter(Outcome::kBurnSuccess), kWriteNote));
  // Quiet mode drops the note only for the successful outcome; after the give-up above, it is
  // kept.
  EXPECT_FALSE(Has(NotesAfter(Outcome::kBurnSuccess, true), kWriteNote));
}

TEST_F(TabletNotesTroubleTest, ANodeClosedToThisUserIsNamedWhetherOrNotTheTabletWasAskedToRestart) {
  const std::string denied =
      "permission denied on /dev/hidraw5 (USB 1a2b:3cff at 1-2; owner root, group root, mode "
      "0600): the udev rule has not given this user access";
  const std::string note = "seen but not opened: " + denied;
  // The entry's bootloader identity, 0x1A2B and 0x3CFF, is the one the denied node's text names.
  dialog_.m_products.push_back(ProductEntry{0x1A2B, 0x3C01, -1, 0x1A2B, 0x3CFF, -1});
  dialog_.m_productIndex = 0;
  for (const bool askedToRestart : {false, true}) {
    SCOPED_TRACE(askedToRestart ? "asked to restart" : "nothing found");
    // Made anew in each round, so that the restart status told in one cannot carry over to the
    // other.
    TabletNotes notes("config.ini", false);
    if (askedToRestart)
      notes.OnStatus(dialog_, text::kBootloaderMode);
    EXPECT_TRUE(Has(notes.OnOutcome(dialog_, Outcome::kNoDevice, {denied}), note));
  }
}
}  // namespace
