#pragma once
// What the user is told about each tablet's device node that the system's HID backend picked
// but could not open for lack of permission (Linux hidraw): the node, its owner, group and
// mode, and what to do. Empty where the backend cannot tell.
#include <string>
#include <vector>

class IHidBackend;

std::vector<std::string> DeniedNodes(IHidBackend* platform);
