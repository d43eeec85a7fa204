#include "app/ConfigSearch.h"
#include "app/ExecutablePath.h"

// config.ini lies next to the executable and nowhere else.
ConfigPlaces CurrentConfigPlaces() {
  ConfigPlaces places;
  places.executableDirectory = ExecutableDirectory();
  return places;
}
