/*
 * Answers the profile calls through the Windows API, widening UTF-8 arguments for each call and
 * narrowing text on the way back. CanRead judges a file by its attributes, by opening it and by
 * its size, without reading its contents. Its refusals leave through Fail, with system errors put
 * into words by ErrorText.
 */
#include <windows.h>

#include "app/config/Profile.h"
#include "base/WideTextWin32.h"

// Paths are UTF-8 inside the program; the wide profile functions take any folder name and
// read the file as the ANSI ones would.
namespace profile {
namespace {
std::wstring Wide(const std::string& text) {
  return widetext::Widen(text, widetext::kCodePageUtf8);
}

std::string ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the message and stores its address in text, hence
  // the cast; LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1 alone, as
  // no arguments are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : L"";
  if (text != nullptr)
    LocalFree(text);
  // System messages usually end in a full stop and CR LF; these go so that the error number can
  // follow on the same line.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return (message.empty() ? std::string("system error")
                          : widetext::Narrow(message, widetext::kCodePageUtf8)) +
         " (error " + std::to_string(error) + ")";
}

bool Fail(std::string* why, const std::string& reason) {
  if (why != nullptr)
    *why = reason;
  return false;
}
}  // namespace

bool FileExists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  // True for a directory as well; CanRead is what tells the two apart.
  return GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &attributes) != 0;
}

bool CanRead(const std::string& path, std::string* why) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return Fail(why, ErrorText(GetLastError()));
  // Tested before opening, because CreateFileW with these flags would refuse a directory with a
  // mere access error.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return Fail(why, "Is a directory");
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return Fail(why, ErrorText(GetLastError()));
  LARGE_INTEGER size{};
  const bool sized = GetFileSizeEx(file, &size) != 0;
  // Taken before CloseHandle, which may change the thread's last error.
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!sized)
    return Fail(why, ErrorText(error));
  if (static_cast<unsigned long long>(size.QuadPart) > kMaxFileSize)
    return Fail(why, "longer than " + std::to_string(kMaxFileSize / 1024) + " KiB");
  return true;
}

int ReadInt(const std::string& section, const std::string& key, int fallback,
            const std::string& path) {
  // The API returns an unsigned number; the cast brings a negative value back, 4294967295 becoming
  // -1.
  return static_cast<int>(GetPrivateProfileIntW(Wide(section).c_str(), Wide(key).c_str(), fallback,
                                                Wide(path).c_str()));
}

std::string ReadString(const std::string& section, const std::string& key,
                       const std::string& fallback, const std::string& path) {
  wchar_t buffer[kValueBufferSize] = {};
  // The API cuts the value to 255 UTF-16 units and a terminator, so the UTF-8 result can be longer
  // than 255 bytes.
  GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(fallback).c_str(), buffer,
                           kValueBufferSize, Wide(path).c_str());
  return widetext::Narrow(buffer, widetext::kCodePageUtf8);
}

}  // namespace profile
