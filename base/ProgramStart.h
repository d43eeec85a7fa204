#pragma once
// The first call of each program's main.
//
// On Windows: every DLL loaded later at run time (and what such a DLL needs) is looked for in
// the system folder only, never in the program's folder or the current one, where a planted
// file of the same name would run inside the program; the DLLs of the import table (the image
// library beside the program) are loaded by then. And the arguments are replaced by those of
// the wide command line in UTF-8, the program's encoding of paths, so that a file named in
// any script reaches the wide file functions whole.
//
// Elsewhere the arguments stay as given: UTF-8 is the system's own encoding.
void StartProgram(int* argc, char*** argv);
