#pragma once
// The console program's history of updates goes to a folder in the build tree while tests run
// it, never to the user's own state folder: set before any test starts, inherited by every
// program a test runs. A test that reads the history gives --history-file or XDG_STATE_HOME of
// its own.
#include <cstdlib>

#ifdef VBL_TEST_STATE_HOME
inline const bool g_testStateHomeSet = ::setenv("XDG_STATE_HOME", VBL_TEST_STATE_HOME, 1) == 0;
#endif
