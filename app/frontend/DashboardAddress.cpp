/*
 * Splits the dashboard's [ADDRESS:]PORT text into host and port by syntax alone, with no name
 * lookup, and writes the outputs only when the whole text is accepted.
 */
#include "app/frontend/DashboardAddress.h"

#include <cctype>

namespace {
bool ParsePort(const std::string& text, int* port) {
  // Five digits at most keep the value within 99999, so the sum cannot overflow an int before the
  // range test.
  if (text.empty() || text.size() > 5)
    return false;
  int value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535)
    return false;
  *port = value;
  return true;
}

bool PlainHost(const std::string& host) {
  if (host.empty())
    return false;
  for (char c : host) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-')
      return false;
  }
  return true;
}
}  // namespace

bool ParseDashboardAddress(const std::string& text, std::string* host, int* port) {
  std::string address;
  std::string portText = text;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    // `[::1]:8080` has its bracket at 4 and the colon at 5, giving `::1` and `8080`.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return false;
    address = text.substr(1, close - 1);
    portText = text.substr(close + 2);
    if (address.empty() ||
        address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
      return false;
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    address = text.substr(0, colon);
    portText = text.substr(colon + 1);
    // Refuses `:8080` for its empty host and `::1:8080` for colons outside brackets.
    if (!PlainHost(address))
      return false;
  }
  int parsed = 0;
  if (!ParsePort(portText, &parsed))
    return false;
  *host = address.empty() ? kDashboardDefaultHost : address;
  *port = parsed;
  return true;
}
