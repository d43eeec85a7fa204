/*
 * Fills the configuration places from the executable's directory, the environment and a fixed
 * system directory.
 */
#include <cstdlib>

#include "app/ConfigSearch.h"
#include "app/ExecutablePath.h"

ConfigPlaces CurrentConfigPlaces() {
  ConfigPlaces places;
  places.executableDirectory = ExecutableDirectory();
  // Either argument is null when its variable is unset.
  places.userDirectory = UserConfigDirectory(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  places.systemDirectory = std::string(VBL_SYSTEM_CONFIG_DIR) + "/";
  return places;
}
