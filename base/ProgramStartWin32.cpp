#include "base/ProgramStart.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "base/SystemLibraryWin32.h"
#include "base/WideTextWin32.h"

void StartProgram(int* argc, char*** argv) {
  RestrictDllSearch();

  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr)
    return;
  // Kept for the program's life: the arguments are read until it ends.
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  // The system splits the line as the runtime did; should they ever disagree, the runtime's
  // arguments stay.
  if (count == *argc) {
    texts.clear();
    for (int i = 0; i < count; ++i)
      texts.push_back(widetext::Narrow(wide[i], widetext::kCodePageUtf8));
    pointers.clear();
    for (std::string& text : texts)
      pointers.push_back(&text[0]);
    pointers.push_back(nullptr);
    *argv = pointers.data();
  }
  LocalFree(wide);
}
