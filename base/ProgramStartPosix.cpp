#include "base/ProgramStart.h"

void StartProgram(int* /*argc*/, char*** /*argv*/) {}
