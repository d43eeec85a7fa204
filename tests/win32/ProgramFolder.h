#pragma once
// A folder of its own, of any name, with copies of the build's programs, and programs started
// from it: for what a program does in a folder that is not the build's.
#include <windows.h>

#include <string>

class ProgramFolder {
 public:
  // Made anew as `name` in the system's temporary folder.
  explicit ProgramFolder(const std::wstring& name);
  ~ProgramFolder();  // removed with its files
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  bool Made() const { return m_made; }
  const std::wstring& Path() const { return m_path; }  // ends in a backslash
  // Copies `file` (relative to the test program's folder) into this folder as `as` (the same
  // name when empty).
  bool CopyIn(const std::wstring& file, const std::wstring& as = std::wstring());
  bool Holds(const std::wstring& file) const;
  bool Remove(const std::wstring& file);

 private:
  std::wstring m_path;
  bool m_made = false;
};

// A program of a ProgramFolder, started in that folder; ended at the latest when the object
// goes (its windows are asked to close first).
class StartedProgram {
 public:
  StartedProgram(const ProgramFolder& folder, const std::wstring& program,
                 const std::wstring& arguments);
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  bool Started() const { return m_process.hProcess != nullptr; }
  // Its exit code, or -1 when it is still running after `timeoutMs`.
  int WaitForExit(DWORD timeoutMs);
  // Its first visible top-level window captioned `caption`, or null after `timeoutMs`.
  HWND WaitForWindow(const std::wstring& caption, DWORD timeoutMs) const;

 private:
  PROCESS_INFORMATION m_process = {};
};

// The text of a window (a control's, a caption) through the wide functions.
std::wstring WideText(HWND window);
// The texts of all child windows of `window`.
std::wstring ChildTextsJoined(HWND window);
