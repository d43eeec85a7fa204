/*
 * Brings the bytes of an initialisation file to UTF-8, choosing the decoder by the byte-order
 * mark, and trims pieces of text. Bytes without a mark pass through unchecked.
 */
#include "app/config/ProfileText.h"

#include <cctype>
#include <cstdint>

namespace profile {
namespace {
constexpr uint32_t kReplacement = 0xFFFD;

// Takes code points up to 0x10FFFF and does not look for surrogates; the caller replaces those
// first. For example 0x20AC takes the third branch and gives E2 82 AC.
void AppendUtf8(uint32_t code, std::string* text) {
  if (code < 0x80) {
    *text += static_cast<char>(code);
  } else if (code < 0x800) {
    *text += static_cast<char>(0xC0 | (code >> 6));
    *text += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *text += static_cast<char>(0xE0 | (code >> 12));
    *text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *text += static_cast<char>(0xF0 | (code >> 18));
    *text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// UTF-16 code units from `begin` on, in the given byte order, as UTF-8.
std::string Utf16ToUtf8(const std::string& bytes, size_t begin, bool littleEndian) {
  // Reads bytes i and i + 1, so callers check that both exist.
  const auto unitAt = [&](size_t i) {
    const auto first = static_cast<uint8_t>(bytes[i]);
    const auto second = static_cast<uint8_t>(bytes[i + 1]);
    return littleEndian ? static_cast<uint32_t>(first | (second << 8))
                        : static_cast<uint32_t>((first << 8) | second);
  };
  std::string text;
  text.reserve(bytes.size() / 2);
  size_t i = begin;
  for (; i + 1 < bytes.size(); i += 2) {
    const uint32_t unit = unitAt(i);
    // A high surrogate needs a whole second unit, bytes i + 2 and i + 3, before it can be paired.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
      const uint32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // For example D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        AppendUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), &text);
        i += 2;
        continue;
      }
    }
    // Only the lone surrogate is consumed; the unit after it is decoded on its own in the next
    // round.
    AppendUtf8(unit >= 0xD800 && unit < 0xE000 ? kReplacement : unit, &text);
  }
  if (i < bytes.size())
    AppendUtf8(kReplacement, &text);  // an odd byte at the end
  return text;
}
}  // namespace

std::string ProfileTextAsUtf8(const std::string& bytes) {
  // compare takes no more bytes than there are, so a file shorter than the mark is simply unequal.
  if (bytes.compare(0, 2, "\xFF\xFE") == 0)
    return Utf16ToUtf8(bytes, 2, true);
  if (bytes.compare(0, 2, "\xFE\xFF") == 0)
    return Utf16ToUtf8(bytes, 2, false);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    return bytes.substr(3);
  return bytes;
}

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  // The cast is needed because isspace is undefined for negative values, which bytes above 0x7F
  // are where char is signed.
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
    ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
    --end;
  return text.substr(begin, end - begin);
}
}  // namespace profile
