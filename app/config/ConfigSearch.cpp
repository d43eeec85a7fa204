/*
 * Builds the config.ini paths in order of precedence and picks the first that exists, so a file in
 * an earlier folder hides those in later ones.
 */
#include "app/config/ConfigSearch.h"

#include "app/config/Profile.h"

namespace {
constexpr char kConfigFileName[] = "config.ini";
constexpr char kFolderName[] = "varn-bootloader/";

bool Absolute(const char* value) {
  return value != nullptr && value[0] == '/';
}

// `folder` must not be empty, as back() needs a character; both callers pass only values that
// Absolute accepted.
std::string WithSlash(std::string folder) {
  if (folder.back() != '/')
    folder += '/';
  return folder;
}
}  // namespace

std::vector<std::string> ConfigCandidates(const ConfigPlaces& places) {
  std::vector<std::string> candidates;
  for (const std::string* folder :
       {&places.executableDirectory, &places.userDirectory, &places.systemDirectory}) {
    // An empty folder would yield plain "config.ini", which resolves against the current folder.
    if (!folder->empty())
      candidates.push_back(*folder + kConfigFileName);
  }
  return candidates;
}

std::string FindConfig(const ConfigPlaces& places) {
  for (const std::string& candidate : ConfigCandidates(places)) {
    if (profile::FileExists(candidate))
      return candidate;
  }
  return std::string();
}

std::string UserConfigDirectory(const char* xdgConfigHome, const char* home) {
  // An empty or relative value falls through to HOME: "cfg" with "/home/u" gives
  // "/home/u/.config/varn-bootloader/".
  if (Absolute(xdgConfigHome))
    return WithSlash(xdgConfigHome) + kFolderName;
  if (Absolute(home))
    return WithSlash(home) + ".config/" + kFolderName;
  return std::string();
}
