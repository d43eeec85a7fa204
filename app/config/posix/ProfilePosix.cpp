#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <fstream>
#include <optional>

#include "app/config/Profile.h"

namespace {
std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
    ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
    --end;
  return text.substr(begin, end - begin);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The first value of `key` in the first section named `section`, trimmed, with one pair of
// enclosing quotes removed, as the Windows profile functions give it.
std::optional<std::string> Lookup(const std::string& section, const std::string& key,
                                  const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::string line;
  bool inSection = false;
  bool seenSection = false;
  bool firstLine = true;
  while (std::getline(in, line)) {
    // A UTF-8 byte-order mark in front of the file is no part of its first line.
    if (firstLine && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
      line.erase(0, 3);
    firstLine = false;
    const std::string text = Trim(line);
    if (text.empty() || text[0] == ';')
      continue;
    if (text[0] == '[') {
      const size_t close = text.find(']');
      const std::string name =
          Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      if (inSection)
        return std::nullopt;  // only the first matching section is read
      inSection = SameName(name, section) && !seenSection;
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection)
      continue;
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
      continue;
    if (!SameName(Trim(text.substr(0, equals)), key))
      continue;
    std::string value = Trim(text.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return std::nullopt;
}
}  // namespace

namespace profile {

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

int ReadInt(const std::string& section, const std::string& key, int fallback,
            const std::string& path) {
  const std::optional<std::string> value = Lookup(section, key, path);
  if (!value)
    return fallback;
  const std::string& text = *value;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate with wrap-around in 32 bits, as the system's reader does.
  unsigned int result = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    result = result * 10u + static_cast<unsigned int>(text[i] - '0');
  }
  if (negative)
    result = 0u - result;
  return static_cast<int>(result);
}

std::string ReadString(const std::string& section, const std::string& key,
                       const std::string& fallback, const std::string& path) {
  std::string value = Lookup(section, key, path).value_or(fallback);
  if (value.size() > kValueBufferSize - 1)
    value.resize(kValueBufferSize - 1);
  return value;
}

}  // namespace profile
