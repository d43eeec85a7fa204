#pragma once
// A station's notes say what its operator does next: unplug the tablet and plug it in again
// (the station takes it anew), where a one-tablet run tells its user to run the program again.
#include <string>

std::string StationWording(const std::string& note);
