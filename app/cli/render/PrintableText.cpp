/*
 * Copies the text byte by byte, putting '?' in place of control characters.
 */
#include "app/cli/render/PrintableText.h"

std::string PrintableText(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f) {
      shown += '?';
    } else if (byte == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      shown += '?';  // a C1 control (U+0080 to U+009F) in UTF-8
      // Skips the pair's second byte, so C2 9B becomes a single '?' and no lone 9B is copied.
      ++i;
    } else {
      shown += text[i];
    }
  }
  return shown;
}
