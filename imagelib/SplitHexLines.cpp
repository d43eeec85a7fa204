#include "imagelib/SplitHexLines.h"

#include <cstring>
#include <new>

namespace {
// The first CR LF in [position, end), or null.
const char* FindCrLf(const char* position, const char* end) {
  while (position < end) {
    const auto* cr =
        static_cast<const char*>(std::memchr(position, '\r', static_cast<size_t>(end - position)));
    if (cr == nullptr || cr + 1 >= end) {
      return nullptr;
    }
    if (cr[1] == '\n') {
      return cr;
    }
    position = cr + 1;  // a lone CR stays part of the line
  }
  return nullptr;
}
}  // namespace

bool SplitHexLines(const unsigned char* text, uint32_t length, HexLineList* list) {
  if (text == nullptr) {
    return false;
  }
  const char* begin = reinterpret_cast<const char*>(text);
  const void* nul = std::memchr(begin, '\0', length);
  const char* end = nul != nullptr ? static_cast<const char*>(nul) : begin + length;

  const size_t originalSize = list->size();
  try {
    size_t lines = 0;
    for (const char* position = begin; (position = FindCrLf(position, end)) != nullptr;
         position += 2) {
      ++lines;
    }
    list->reserve(originalSize + lines);
    for (const char* position = begin;;) {
      const char* crlf = FindCrLf(position, end);
      if (crlf == nullptr) {
        break;
      }
      // Exactly the line's size: many tablets updated at once each hold a copy of the image.
      std::string line;
      line.reserve(static_cast<size_t>(crlf - position) + 1);
      line.append(position, crlf);
      line += '\n';
      list->push_back(std::move(line));
      position = crlf + 2;
    }
  } catch (const std::bad_alloc&) {
    list->erase(list->begin() + static_cast<std::ptrdiff_t>(originalSize), list->end());
    throw;
  }
  return true;
}
