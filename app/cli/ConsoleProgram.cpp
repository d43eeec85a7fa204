#include "app/cli/ConsoleProgram.h"

#include <memory>

#include "app/cli/ConsoleWindow.h"
#include "app/cli/ExitStatus.h"
#include "app/cli/ImageFile.h"
#include "app/cli/JsonEvents.h"
#include "app/cli/MultiTabletRun.h"
#include "app/cli/TabletSession.h"
#include "app/cli/TabletStation.h"
#include "app/cli/Terminal.h"
#include "app/cli/TextEvents.h"
#include "app/cli/UpdateRun.h"

int RunConsoleProgram(FrontEndSetup& setup, const FrontEndOptions& options) {
  // An interrupt is only recorded, whenever it comes: each step that waits looks for it and
  // ends with its status and a note on where the tablet stands. A second one ends the program
  // at once.
  InterruptDeferral wholeRun;
  wholeRun.Set(true);
  const ConsoleRunOptions& run = options.run;
  const bool progress = !options.noProgress;
  std::unique_ptr<IRunEvents> events;
  if (run.json)
    events = std::make_unique<JsonEvents>(options.quiet, progress);
  else
    events = std::make_unique<TextEvents>(options.quiet, progress);

  // The whole image file is checked before any tablet is touched.
  HexLineList image;
  if (!run.imageFile.empty()) {
    std::string error;
    if (!LoadImageFile(run.imageFile, &image, &error)) {
      events->Error("", error);
      return exitstatus::kNoImage;
    }
  }
  const HexLineList* imageLines = run.imageFile.empty() ? nullptr : &image;

  if (run.list)
    return RunTabletList(setup, options, *events);
  if (run.all)
    return RunAllTablets(setup, options, imageLines, *events);
  if (run.watch)
    return RunTabletStation(setup, options, imageLines, *events);
  if (run.json)
    return RunOneTablet(setup, options, imageLines, *events);

  ConsoleWindow::Settings settings;
  settings.quiet = options.quiet;
  settings.progress = progress;
  settings.terminal = StdoutIsTerminal();
  ConsoleWindow window(settings);
  return RunConsoleUpdate(window, setup, options, imageLines);
}
