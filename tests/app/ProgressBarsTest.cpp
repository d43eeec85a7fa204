// Progress bars on a terminal: each frame as the terminal shows it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/render/BarScreen.h"
#include "app/cli/render/ProgressBars.h"
#include "tests/app/CapturedStream.h"
#include "tests/app/ScreenModel.h"

namespace {
// The percentage is passed apart from the counts and not derived from them, so a case can give
// values that disagree, such as 130 % with 1 of 1.
ProgressBar Bar(const std::string& location, const std::string& stage, int percent, int done,
                int total) {
  return ProgressBar{location, stage, percent, done, total};
}

// One call of ProgressBarLine and its exact result. `locationWidth` is the width the location is
// padded to, 0 for a run that shows no location.
struct LineCase {
  const char* name;
  ProgressBar bar;
  int columns;
  size_t locationWidth;
  std::string line;
};

TEST(ProgressBarLine, FillsTheTerminalWidthLessOneColumn) {
  // The bar takes what the text leaves of the width less one. At 80 columns the text needs 35 of
  // 79, leaving 44 cells, and 45 % of them is 19.8, drawn as 19. At 40 columns just 3 cells would
  // remain, so the bar and the stage's padding are dropped. At 12 the text is cut to 11
  // characters, and a width of 0 still gives one. A percentage above 100 is shown as 100.
  const LineCase cases[] = {
      {"plain run", Bar("", "PROGRAM_FLASH", 45, 1254, 2788), 80, 0,
       "PROGRAM_FLASH   [###################-------------------------]  45% (1254/2788)"},
      {"location padded to the longest", Bar("sim-1", "ERASE_FLASH", 100, 3, 3), 60, 6,
       "sim-1   ERASE_FLASH     [######################] 100% (3/3)"},
      {"too narrow for a bar", Bar("1-2.3", "READ_CRC", 0, 0, 3), 40, 5,
       "1-2.3  READ_CRC   0% (0/3)"},
      {"too narrow for the text", Bar("1-2.3", "READ_CRC", 7, 0, 3), 12, 5, "1-2.3  READ"},
      {"percent beyond 100", Bar("sim-0", "RUN_APPLICATION", 130, 1, 1), 50, 5,
       "sim-0  RUN_APPLICATION [#############] 100% (1/1)"},
      {"no width at all", Bar("", "READ_CRC", 50, 1, 2), 0, 0, "R"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProgressBarLine(c.bar, c.columns, c.locationWidth), c.line);
  }
}

// Frames fed to a model of the terminal.
class Frames : public ::testing::Test {
 protected:
  // The size is set before any bar is shown, and its 60 columns must agree with the 60 in Line, or
  // the expected lines would differ in width.
  explicit Frames(bool cursorMoves = true) : m_bars(cursorMoves) { m_bars.Resize(60, 24); }
  // Hands the bytes back so that a test can look at what was sent as well as at the screen it
  // produced.
  std::string Feed(const std::string& bytes) {
    m_screen.Feed(bytes);
    return bytes;
  }
  // Builds the expected text with the function under test in ProgressBarLine above, so these tests
  // judge placement and not the text itself. The default of 5 is the length of "sim-0"; a longer
  // location on screen needs its own width.
  std::string Line(const ProgressBar& bar, size_t locationWidth = 5) const {
    return ProgressBarLine(bar, 60, locationWidth);
  }
  // A line printed the way BarScreen prints one: the bars taken away, the line, the bars.
  void Print(const std::string& text) {
    Feed(m_bars.Clear());
    Feed(text);
    Feed(m_bars.Redraw());
  }
  ProgressBars m_bars;
  ScreenModel m_screen;
};

TEST_F(Frames, EachTabletHasALineRedrawnInPlace) {
  Feed(m_bars.Show(Bar("sim-0", "ERASE_FLASH", 33, 1, 3)));
  Feed(m_bars.Show(Bar("sim-1", "PROGRAM_FLASH", 5, 140, 2788)));
  // The upper of two bars changes its stage, so the cursor has to go up and come back. The tablet
  // keeps its line: order follows first appearance, not the latest update.
  const std::string redraw = Feed(m_bars.Show(Bar("sim-0", "PROGRAM_FLASH", 50, 1394, 2788)));
  EXPECT_EQ(redraw.find('\n'), std::string::npos) << "a bar's redraw adds no line";
  EXPECT_EQ(m_screen.Lines(),
            (std::vector<std::string>{Line(Bar("sim-0", "PROGRAM_FLASH", 50, 1394, 2788)),
                                      Line(Bar("sim-1", "PROGRAM_FLASH", 5, 140, 2788))}));
  // The cursor rests on the last bar.
  EXPECT_EQ(m_screen.Row(), 1u);
}

TEST_F(Frames, ALinePrintedWhileBarsAreShownGoesAboveThem) {
  Print("sim-0: find device...\n");
  Feed(m_bars.Show(Bar("sim-0", "PROGRAM_FLASH", 20, 557, 2788)));
  Feed(m_bars.Show(Bar("sim-1", "PROGRAM_FLASH", 90, 2509, 2788)));
  Print("VarnBootLoaderCli: sim-1: no reply to PROGRAM_FLASH, sending again (2 of 3)\n");
  Print("sim-1: Burn success.\n");
  // An update after two printed lines shows that the bars are still found at their new place
  // further down.
  Feed(m_bars.Show(Bar("sim-0", "PROGRAM_FLASH", 21, 585, 2788)));
  EXPECT_EQ(m_screen.Lines(),
            (std::vector<std::string>{
                "sim-0: find device...",
                "VarnBootLoaderCli: sim-1: no reply to PROGRAM_FLASH, sending again (2 of 3)",
                "sim-1: Burn success.", Line(Bar("sim-0", "PROGRAM_FLASH", 21, 585, 2788)),
                Line(Bar("sim-1", "PROGRAM_FLASH", 90, 2509, 2788))}));
}

TEST_F(Frames, ABarTakenAwayLeavesNothingOrItsLastFrame) {
  Feed(m_bars.Show(Bar("sim-0", "ERASE_FLASH", 100, 3, 3)));
  Feed(m_bars.Show(Bar("sim-1", "PROGRAM_FLASH", 40, 1115, 2788)));
  Feed(m_bars.Show(Bar("sim-2", "PROGRAM_FLASH", 60, 1673, 2788)));
  // With true the last frame stays as an ordinary line above the remaining bars; with false the
  // line vanishes and the bars below close up. "sim-9" was never shown, and removing it must
  // change nothing.
  Feed(m_bars.Remove("sim-0", true));
  Feed(m_bars.Remove("sim-1", false));
  Feed(m_bars.Remove("sim-9", false));
  EXPECT_EQ(m_screen.Lines(),
            (std::vector<std::string>{Line(Bar("sim-0", "ERASE_FLASH", 100, 3, 3)),
                                      Line(Bar("sim-2", "PROGRAM_FLASH", 60, 1673, 2788))}));
  // Takes away sim-2's bar but not the kept line of sim-0, which no longer counts as a bar.
  Feed(m_bars.RemoveAll());
  Print("all 3 tablets: Burn success.\n");
  EXPECT_EQ(m_screen.Lines(),
            (std::vector<std::string>{Line(Bar("sim-0", "ERASE_FLASH", 100, 3, 3)),
                                      "all 3 tablets: Burn success."}));
}

TEST_F(Frames, BarsBeyondTheTerminalsRowsAreCountedOnOneLine) {
  // Of 4 rows, 3 are used: two bars and the line that counts the other 5 - 2 = 3 tablets.
  m_bars.Resize(60, 4);
  for (int i = 0; i < 5; ++i)
    Feed(m_bars.Show(Bar("sim-" + std::to_string(i), "PROGRAM_FLASH", 10 * i, 0, 2788)));
  EXPECT_EQ(m_screen.Lines(),
            (std::vector<std::string>{Line(Bar("sim-0", "PROGRAM_FLASH", 0, 0, 2788)),
                                      Line(Bar("sim-1", "PROGRAM_FLASH", 10, 0, 2788)),
                                      "(3 more tablets in progress)"}));
}

TEST_F(Frames, ANarrowerTerminalGetsNarrowerBars) {
  Feed(m_bars.Show(Bar("sim-0", "PROGRAM_FLASH", 30, 836, 2788)));
  Feed(m_bars.Show(Bar("sim-1", "PROGRAM_FLASH", 40, 1115, 2788)));
  // The new width is seen at the next Show, which has to redraw sim-0 as well although just sim-1
  // has changed.
  m_bars.Resize(45, 24);
  Feed(m_bars.Show(Bar("sim-1", "PROGRAM_FLASH", 41, 1143, 2788)));
  EXPECT_EQ(m_screen.Lines(),
            (std::vector<std::string>{
                ProgressBarLine(Bar("sim-0", "PROGRAM_FLASH", 30, 836, 2788), 45, 5),
                ProgressBarLine(Bar("sim-1", "PROGRAM_FLASH", 41, 1143, 2788), 45, 5)}));
}

class OneLineFrames : public Frames {
 protected:
  OneLineFrames() : Frames(false) {}
};

TEST_F(OneLineFrames, ATerminalWithoutCursorMovementGetsTheLatestBarOnOneLine) {
  std::string written;
  written += Feed(m_bars.Show(Bar("sim-0", "PROGRAM_FLASH", 30, 836, 2788)));
  written += Feed(m_bars.Show(Bar("sim-10", "PROGRAM_FLASH", 4, 112, 2788)));
  // The second bar replaces the first on the same line. Its location is padded to 6, the length of
  // "sim-10".
  EXPECT_EQ(m_screen.Lines(),
            (std::vector<std::string>{Line(Bar("sim-10", "PROGRAM_FLASH", 4, 112, 2788), 6)}));
  // A shorter line than the one before leaves nothing of it.
  m_bars.Resize(30, 24);
  // The line shrinks from 59 characters to 29, so the old tail must be covered. The padding stays
  // at 6 because sim-10 has not been removed yet.
  written += Feed(m_bars.Show(Bar("sim-0", "PROGRAM_FLASH", 31, 864, 2788)));
  EXPECT_EQ(m_screen.Lines(), (std::vector<std::string>{ProgressBarLine(
                                  Bar("sim-0", "PROGRAM_FLASH", 31, 864, 2788), 30, 6)}));
  Print("sim-0: Burn success.\n");
  // Both tablets have to go before the line is empty, since either may be the one drawn there.
  written += Feed(m_bars.Remove("sim-0", false));
  written += Feed(m_bars.Remove("sim-10", false));
  EXPECT_EQ(m_screen.Lines(), (std::vector<std::string>{"sim-0: Burn success."}));
  // No escape character may be sent to such a terminal, neither when a bar is drawn nor when it is
  // taken away.
  EXPECT_EQ(written.find('\x1b'), std::string::npos);
}

TEST(BarScreen, LinesOfEveryThreadStayWholeAboveTheBars) {
  Capture terminal;
  {
    // The inner scope destroys the screen before the captured text is read. With 30 rows all four
    // bars fit, so no counting line is needed.
    BarScreen screen(terminal.File(), true, [] { return TerminalSize{70, 30}; });
    std::vector<std::thread> tablets;
    for (int t = 0; t < 4; ++t) {
      // `t` is copied because the loop changes it while the threads run; the screen and the stream
      // are shared by reference and outlive the threads, which are joined inside the scope.
      tablets.emplace_back([&screen, &terminal, t] {
        const std::string location = "sim-" + std::to_string(t);
        for (int percent = 0; percent <= 100; ++percent) {
          screen.Show(Bar(location, "PROGRAM_FLASH", percent, percent, 100));
          // True at 0, 25, 50, 75 and 100, so each thread prints five lines, and four threads make
          // the 20 expected below.
          if (percent % 25 == 0)
            screen.Print(terminal.File(), location + ": " + std::to_string(percent) + "\n");
        }
        // Without a kept frame, nothing but the printed lines should remain at the end.
        screen.Remove(location, false);
      });
    }
    for (std::thread& tablet : tablets)
      tablet.join();
  }
  ScreenModel model;
  model.Feed(terminal.Text());
  const std::vector<std::string> lines = model.Lines();
  ASSERT_EQ(lines.size(), 20u) << model.Text();
  // The order of lines between threads is not fixed, so each line is judged by its form: "sim-" at
  // the start and nothing but digits after ": ". A line torn by another thread or mixed with part
  // of a bar breaks that form.
  for (const std::string& line : lines) {
    const size_t colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << model.Text();
    EXPECT_EQ(line.rfind("sim-", 0), 0u) << model.Text();
    EXPECT_EQ(line.find_first_not_of("0123456789", colon + 2), std::string::npos) << line;
  }
}
}  // namespace
