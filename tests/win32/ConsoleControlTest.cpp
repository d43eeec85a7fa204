// The console program's handler of Ctrl-C and of its console being closed.
#include <gtest/gtest.h>

#include "app/cli/pipeline/InterruptGuard.h"
#include "app/cli/terminal/ConsoleControlWin32.h"

namespace {
// One test: the handler's state lasts for the process, as it does for the program.
TEST(ConsoleControl, EndsAtOnceUnlessDeferredThenOnlyOnTheSecondInterrupt) {
  // Searching: the system's default handling (the program ends) is left to run.
  interruptguard::SetDeferred(false);
  EXPECT_FALSE(OnConsoleControl(CTRL_C_EVENT));
  EXPECT_FALSE(interruptguard::Pending());

  // Programming: the console closed is taken and recorded; the handler holds the system's
  // ending back while the update loop stops the link, and returns after a bounded wait.
  interruptguard::SetDeferred(true);
  EXPECT_TRUE(OnConsoleControl(CTRL_CLOSE_EVENT));
  EXPECT_TRUE(interruptguard::Pending());

  // A second interrupt ends the program at once.
  EXPECT_FALSE(OnConsoleControl(CTRL_C_EVENT));
  // Events that are not interrupts are not the handler's.
  EXPECT_FALSE(OnConsoleControl(CTRL_LOGOFF_EVENT));
}
}  // namespace
