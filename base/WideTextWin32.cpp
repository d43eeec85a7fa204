/*
 * Converts text between a code page and UTF-16, and turns system error codes into UTF-8 messages.
 * Both conversions call the system twice, first to measure and then to fill; empty or
 * unconvertible input gives an empty string.
 */
#include "base/WideTextWin32.h"

#include <windows.h>

namespace widetext {

std::wstring Widen(const std::string& text, unsigned codePage) {
  if (text.empty())
    return std::wstring();
  const int size = static_cast<int>(text.size());
  // The explicit size keeps a terminator out of the count and carries embedded NULs across.
  const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (length <= 0)
    return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, &wide[0], length);
  return wide;
}

std::string Narrow(const std::wstring& text, unsigned codePage) {
  if (text.empty())
    return std::string();
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0)
    return std::string();
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), size, &narrow[0], length, nullptr, nullptr);
  return narrow;
}

std::string SystemErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer, hence the pointer's cast and the LocalFree. Inserts are
  // ignored because no arguments are supplied for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr)
    LocalFree(text);
  // "Access is denied.\r\n" becomes "Access is denied".
  while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L'.'))
    wide.pop_back();
  if (wide.empty())
    return "system error " + std::to_string(code);
  return Narrow(wide, kCodePageUtf8);
}

}  // namespace widetext
