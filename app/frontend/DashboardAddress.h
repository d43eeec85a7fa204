#pragma once
// --dashboard [ADDRESS:]PORT: where the station's dashboard listens. Without an address it is
// this machine's loopback only.
#include <string>

constexpr char kDashboardDefaultHost[] = "127.0.0.1";

// "8080", "0.0.0.0:8080", "192.168.1.5:8080", "[::1]:8080" (port 0: any free port). False for
// anything else.
bool ParseDashboardAddress(const std::string& text, std::string* host, int* port);
