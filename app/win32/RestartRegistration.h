#pragma once
// Registers the program with the system's restart manager, to be started again with no
// arguments after a crash or an update of the system. Bound at run time: systems without the
// call run the program without it.
void RegisterForRestart();
