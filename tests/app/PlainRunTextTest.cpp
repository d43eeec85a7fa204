// The one-tablet run's text: what the dialog's window layer shows reaches standard output and
// standard error.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/cli/pipeline/EventWindow.h"
#include "app/cli/render/BarScreen.h"
#include "app/cli/render/PlainRunText.h"
#include "app/dialog/StatusTexts.h"
#include "app/dialog/WindowLayer.h"
#include "tests/app/CapturedStream.h"

namespace {
void Progress(EventWindow& window, int done, int total) {
  window.SendItemMessage(ctl::kProgress, PBM_SETRANGE, 0, static_cast<intptr_t>(total) << 16);
  window.SendItemMessage(ctl::kProgress, PBM_SETPOS, static_cast<uintptr_t>(done), 0);
}

// A plain run's text without bars, its progress read from `stage` as from the link.
struct StagedText {
  StagedText() {
    window.SetStageSource([this] { return stage; });
  }
  Capture out;
  Capture err;
  PlainRunText text{false, true, out.File(), err.File()};
  EventWindow window{text, "", true};
  std::string stage = "ERASE_FLASH";
};

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(PlainRunText, TheOutcomeIsTheLastThingPrinted) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    Capture out;
    Capture err;
    BarScreen bars(err.File(), true, [] { return TerminalSize(); });
    PlainRunText text(false, true, out.File(), err.File(), terminal ? &bars : nullptr);
    EventWindow window(text, "", true);
    // The session stops the progress once the dialog has named the outcome with its text.
    window.SetStatusObserver([&](const std::string& text) {
      if (text == text::kBurnSuccess)
        window.StopProgress();
    });
    window.SetItemText(ctl::kStatus, text::kBurning);
    Progress(window, 40, 100);
    // The READ_CRC reply and a tick of the progress timer are dispatched in one pump: the
    // reply sets the outcome and arms RUN_APPLICATION, then the tick reads its 0 of 1.
    window.SetItemText(ctl::kStatus, text::kBurnSuccess);
    Progress(window, 0, 1);
    Progress(window, 1, 1);
    const std::string printed = out.Text();
    EXPECT_TRUE(EndsWith(printed, std::string("\n") + text::kBurnSuccess + "\n")) << printed;
    // The bar is drawn on standard error's terminal.
    const std::string progress = terminal ? err.Text() : printed;
    EXPECT_NE(progress.find("40%"), std::string::npos) << progress;
  }
}

TEST(PlainRunText, EveryStageEndsAtHundredPercentOnceItWasAnswered) {
  StagedText run;
  EventWindow& window = run.window;
  std::string& stage = run.stage;
  Progress(window, 1, 3);
  // The erase was answered: the programming goes on, its last reading at 93 %.
  stage = "PROGRAM_FLASH";
  Progress(window, 286, 2788);
  Progress(window, 2618, 2788);
  // Its last batch was answered and READ_CRC answered too before the timer read them: the
  // outcome shows both complete.
  stage = "READ_CRC";
  window.FinishProgress(3);
  EXPECT_EQ(run.out.Text(),
            "progress ERASE_FLASH 33% (1/3)\n"
            "progress ERASE_FLASH 100% (3/3)\n"
            "progress PROGRAM_FLASH 10% (286/2788)\n"
            "progress PROGRAM_FLASH 93% (2618/2788)\n"
            "progress PROGRAM_FLASH 100% (2788/2788)\n"
            "progress READ_CRC 100% (3/3)\n");
}

// The timer read the programming's first progress before the session saw that the erase was
// answered: the erase is complete already, and the programming is not made complete by it.
// The erase may also have had no reading of its own (a quick erase on a busy machine): its
// answer then comes after the programming's first line, and no line is drawn for it.
TEST(PlainRunText, AStageAnsweredAfterTheNextOneWasShownIsNotShownAgain) {
  struct Case {
    int eraseReadings;
    const char* expected;
  };
  const Case cases[] = {
      {1,
       "progress ERASE_FLASH 33% (1/3)\n"
       "progress ERASE_FLASH 100% (3/3)\n"
       "progress PROGRAM_FLASH 10% (286/2788)\n"},
      {0, "progress PROGRAM_FLASH 10% (286/2788)\n"},
  };
  for (const Case& c : cases) {
    StagedText run;
    if (c.eraseReadings > 0)
      Progress(run.window, 1, 3);
    run.stage = "PROGRAM_FLASH";
    Progress(run.window, 286, 2788);
    run.window.PassStage("ERASE_FLASH", 3);
    EXPECT_EQ(run.out.Text(), c.expected) << "erase readings: " << c.eraseReadings;
  }
}
}  // namespace
