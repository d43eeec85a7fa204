/*
 * Parses one object in a single forward pass and files each value in the map for its type.
 * ParseFlatJson owns the position and lends it to ReadString, which leaves it just past the
 * closing quote. No blanks are skipped, so a space between tokens fails. The maps are not cleared
 * first, and after a failure they keep the pairs read before it.
 */
#pragma once
// A strict reader of flat JSON objects (string and integer values), enough to read back the
// console program's event lines. Anything else (nesting, trailing text, bad escapes) fails.
#include <cctype>
#include <cstdint>
#include <map>
#include <string>

struct FlatJson {
  std::map<std::string, std::string> strings;
  std::map<std::string, long long> numbers;
  std::map<std::string, bool> bools;
};

namespace flatjson {
// Three bytes are enough, since four hex digits give at most 0xFFFF. For example 0xFFFD becomes EF
// BF BD.
inline void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Needs the position on the opening quote, and appends to out without clearing it.
inline bool ReadString(const std::string& s, size_t* at, std::string* out) {
  if (*at >= s.size() || s[*at] != '"')
    return false;
  ++*at;
  while (*at < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[(*at)++]);
    if (c == '"')
      return true;
    // JSON allows control characters in a string only as escapes.
    if (c < 0x20)
      return false;
    if (c != '\\') {
      *out += static_cast<char>(c);
      continue;
    }
    if (*at >= s.size())
      return false;
    const char e = s[(*at)++];
    switch (e) {
      case '"':
        *out += '"';
        break;
      case '\\':
        *out += '\\';
        break;
      case '/':
        *out += '/';
        break;
      case 'n':
        *out += '\n';
        break;
      case 'r':
        *out += '\r';
        break;
      case 't':
        *out += '\t';
        break;
      case 'b':
        *out += '\b';
        break;
      case 'f':
        *out += '\f';
        break;
      case 'u': {
        if (*at + 4 > s.size())
          return false;
        uint32_t cp = 0;
        for (int i = 0; i < 4; ++i) {
          const char h = s[(*at)++];
          if (!std::isxdigit(static_cast<unsigned char>(h)))
            return false;
          // Each digit shifts the earlier ones up by four bits: 001b runs through 0, 0, 1 and 27.
          cp = cp * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(h))
                                                   ? h - '0'
                                                   : std::tolower(h) - 'a' + 10);
        }
        AppendUtf8(cp, out);
        break;
      }
      default:
        return false;
    }
  }
  // The text ended before the closing quote.
  return false;
}
}  // namespace flatjson

inline bool ParseFlatJson(const std::string& s, FlatJson* out) {
  size_t at = 0;
  if (s.empty() || s[at++] != '{')
    return false;
  if (at < s.size() && s[at] == '}')
    return at + 1 == s.size();
  // Each turn reads one pair and its separator. A comma leads back to ReadString, so a comma
  // before the closing brace fails for want of a quote.
  for (;;) {
    std::string key;
    if (!flatjson::ReadString(s, &at, &key) || at >= s.size() || s[at++] != ':')
      return false;
    if (at < s.size() && s[at] == '"') {
      std::string value;
      if (!flatjson::ReadString(s, &at, &value))
        return false;
      // A repeated key keeps its last value of each type.
      out->strings[key] = value;
    } else if (s.compare(at, 4, "true") == 0 || s.compare(at, 5, "false") == 0) {
      out->bools[key] = s[at] == 't';
      at += s[at] == 't' ? 4 : 5;
    } else {
      const size_t start = at;
      if (at < s.size() && s[at] == '-')
        ++at;
      while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])))
        ++at;
      // Without a digit stoll would throw. A fraction such as 2.5 stops at the dot and fails as a
      // wrong separator below.
      if (at == start || (at == start + 1 && s[start] == '-'))
        return false;
      out->numbers[key] = std::stoll(s.substr(start, at - start));
    }
    if (at >= s.size())
      return false;
    const char next = s[at++];
    if (next == '}')
      return at == s.size();
    if (next != ',')
      return false;
  }
}
