// Loads the DLL named by its argument by that bare name, in the system's default search order
// (the program's folder first): the planted DLL's own check that it would be taken.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2)
    return 2;
  return LoadLibraryA(argv[1]) != nullptr ? 0 : 1;
}
