#pragma once
// Which tablets the system's HID backend found but may not open (their device nodes), for the
// window to name them to the user. Empty where the backend cannot tell.
#include <functional>
#include <set>
#include <string>

class IHidBackend;

// A source of the denied nodes of `platform`; an empty function when it reports none (a
// simulated tablet, or a build without the hidraw backend).
std::function<std::set<std::string>()> DeniedDeviceSource(IHidBackend* platform);
