#pragma once
#include <string>

// The date the program was built, 11 characters in the form "Mar 14 2019" (a day below 10 is
// padded with a blank: "Mar  4 2019").
std::string BuildDate();
// "Ver:1.2.5(Build:" + the build date + ")".
std::string VersionLabel();
