// --dashboard's [ADDRESS:]PORT: loopback unless an address is given.
#include "app/frontend/DashboardAddress.h"

#include <gtest/gtest.h>

namespace {
TEST(DashboardAddressTest, AddressesAndPorts) {
  const struct {
    const char* text;
    bool taken;
    const char* host;
    int port;
  } cases[] = {
      {"8080", true, "127.0.0.1", 8080},
      {"0", true, "127.0.0.1", 0},
      {"0.0.0.0:9100", true, "0.0.0.0", 9100},
      {"192.168.1.5:80", true, "192.168.1.5", 80},
      {"station-1.local:8080", true, "station-1.local", 8080},
      {"[::1]:8080", true, "::1", 8080},
      {"[::]:8080", true, "::", 8080},
      {"", false, "", 0},
      {"65536", false, "", 0},
      {"80x", false, "", 0},
      {":8080", false, "", 0},
      {"host:", false, "", 0},
      {"a b:8080", false, "", 0},
      {"[::1]8080", false, "", 0},
      {"[]:8080", false, "", 0},
      {"-1", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string host;
    // Starts at a port no row expects, so an accepted "0" must really have been written as 0.
    int port = -1;
    EXPECT_EQ(ParseDashboardAddress(c.text, &host, &port), c.taken) << c.text;
    // Refused rows compare only the result; their host and port in the table are fillers.
    if (c.taken) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}
}  // namespace
