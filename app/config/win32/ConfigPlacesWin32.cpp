#include "app/config/ConfigSearch.h"
#include "app/config/ExecutablePath.h"

// config.ini lies next to the executable and nowhere else.
ConfigPlaces CurrentConfigPlaces() {
  ConfigPlaces places;
  places.executableDirectory = ExecutableDirectory();
  return places;
}
