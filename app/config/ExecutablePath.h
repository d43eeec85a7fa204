#pragma once
#include <string>

// The folder of the running executable, ending in its path separator; empty when unknown.
std::string ExecutableDirectory();
