#include "app/dialog/BuildDate.h"

#include "app/dialog/StatusTexts.h"

// VBL_BUILD_DATE may be stamped in by the build for reproducible builds; otherwise the
// compiler's date of this file's compilation is taken.
std::string BuildDate() {
#ifdef VBL_BUILD_DATE
  return VBL_BUILD_DATE;
#else
  return __DATE__;
#endif
}

std::string VersionLabel() {
  return std::string(text::kVersionPrefix) + BuildDate() + ")";
}
