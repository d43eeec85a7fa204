#pragma once
// The device nodes of tablets that the system's HID backend picked but could not open for
// lack of permission (Linux hidraw); empty where the backend cannot tell.
#include <string>
#include <vector>

class IHidBackend;

std::vector<std::string> DeniedNodes(IHidBackend* platform);
