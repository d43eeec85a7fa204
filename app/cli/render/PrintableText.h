#pragma once
// Text for a terminal from strings the program does not write itself (a device's serial
// number and product name, a path): every control character but the line feed and the tab is
// shown as '?', so a device cannot move the cursor, clear the screen or retitle the window.
// Other bytes, UTF-8 text among them, pass as they are.
#include <string>

std::string PrintableText(const std::string& text);
