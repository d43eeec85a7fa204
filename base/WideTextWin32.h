#pragma once
// Conversions between the program's narrow texts and the UTF-16 of the wide Windows functions,
// which show and take every character whatever the system's ANSI code page is.
#include <string>

namespace widetext {
// The code page of the program's fixed narrow texts (its literals are compiled so).
constexpr unsigned kCodePage936 = 936;
// Paths inside the program (the executable's folder, config.ini, the command line's files).
constexpr unsigned kCodePageUtf8 = 65001;

std::wstring Widen(const std::string& text, unsigned codePage);
// Characters the code page cannot hold become its default character.
std::string Narrow(const std::wstring& text, unsigned codePage);
// The system's message for a Win32 error code in UTF-8, without its closing period and line
// end; "system error N" when the system has none.
std::string SystemErrorText(unsigned long code);
}  // namespace widetext
