/*
 * Gathers the folders for the config.ini search; the system folder is fixed at build time, the
 * others are found at run time.
 */
#include <cstdlib>

#include "app/config/ConfigSearch.h"
#include "app/config/ExecutablePath.h"

ConfigPlaces CurrentConfigPlaces() {
  ConfigPlaces places;
  places.executableDirectory = ExecutableDirectory();
  places.userDirectory = UserConfigDirectory(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  places.systemDirectory = std::string(VBL_SYSTEM_CONFIG_DIR) + "/";
  return places;
}
