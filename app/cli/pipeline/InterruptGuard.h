#pragma once
#include <functional>

// Ctrl-C, a closed terminal or console, and a closed output during an update.
//
// A closed standard output (a reader that stopped early) never ends the program: writes to it
// fail quietly. An interrupt (Ctrl-C, SIGTERM, a hang-up, or the console window closed on
// Windows) ends the program at once, as without a handler, unless it is deferred: while the
// tablet is being erased or programmed the first interrupt is only recorded, so that the
// update loop can stop the link and tell the user where the tablet stands. A second interrupt
// ends the program at once.
namespace interruptguard {
// Installs the handlers; once, before the update starts.
void Install();
// Whether an interrupt that arrives now is only recorded (true) or ends the program (false).
void SetDeferred(bool deferred);
// An interrupt has been recorded while deferred.
bool Pending();
// Calls `listener` each time an interrupt is recorded while deferred, on a thread of the
// guard's (never in a signal handler), until SetListener(nullptr) has returned: a loop that
// sleeps until something happens wakes for it. Set after Install.
void SetListener(std::function<void()> listener);
}  // namespace interruptguard
