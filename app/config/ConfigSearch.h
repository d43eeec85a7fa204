#pragma once
// Where config.ini is looked for, and which one is read.
#include <string>
#include <vector>

// The folders that may hold config.ini, each ending in its path separator. An empty one is
// unknown (or not used on this system) and is skipped.
struct ConfigPlaces {
  std::string executableDirectory;  // the program's own folder, always tried first
  std::string userDirectory;        // Linux: $XDG_CONFIG_HOME/varn-bootloader/
  std::string systemDirectory;      // Linux: the system's configuration folder
};

// The places of the running program: on Windows its own folder only; on Linux its own folder,
// then the user's configuration folder, then the system's.
ConfigPlaces CurrentConfigPlaces();
// config.ini in each known place, in the order they are tried.
std::vector<std::string> ConfigCandidates(const ConfigPlaces& places);
// The first candidate that exists; empty when none does, which reads as config.ini missing.
// Never a path relative to the current folder.
std::string FindConfig(const ConfigPlaces& places);
// The user's folder for config.ini from the values of XDG_CONFIG_HOME and HOME (either may be
// null): $XDG_CONFIG_HOME/varn-bootloader/, else $HOME/.config/varn-bootloader/. Relative
// values do not count; empty when neither gives an absolute folder.
std::string UserConfigDirectory(const char* xdgConfigHome, const char* home);
