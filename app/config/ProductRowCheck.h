#pragma once
// What the console program refuses in config.ini before it touches a tablet, beyond what the
// window refuses. The window keeps its own reading (a row that does not convert gives zeros).
#include <string>
#include <vector>

// One English line for each fault, naming the file and the row and field at fault: a file that
// cannot be read (and why), ListNum beyond the rows present, a row that is not six whole numbers,
// a number out of its range, a row that names no identity. Empty when the file is well-formed,
// and also when it is missing or its ListNum is refused: the window's messages say those.
std::vector<std::string> ProductTableFaults(const std::string& path);
