#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <sstream>

#include "app/config/Profile.h"
#include "app/config/ProfileText.h"

namespace {
// The whole file, at most kMaxFileSize bytes of it. Only a regular file is read: the file is
// read once for each key, which a pipe or a device would not answer the same way twice (and
// /dev/zero would never end).
bool ReadWhole(const std::string& path, std::string* bytes, std::string* why) {
  const auto fail = [why](const std::string& reason) {
    if (why != nullptr)
      *why = reason;
    return false;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return fail(std::strerror(errno));
  struct stat info {};
  std::string reason;
  if (::fstat(fd, &info) != 0) {
    reason = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    reason = std::strerror(EISDIR);
  } else if (!S_ISREG(info.st_mode)) {
    reason = "not a regular file";
  }
  char buffer[4096];
  while (reason.empty()) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      reason = std::strerror(errno);
    } else if (got == 0) {
      break;
    } else if (bytes->size() + static_cast<size_t>(got) > profile::kMaxFileSize) {
      reason = "longer than " + std::to_string(profile::kMaxFileSize / 1024) + " KiB";
    } else {
      bytes->append(buffer, static_cast<size_t>(got));
    }
  }
  ::close(fd);
  if (!reason.empty()) {
    bytes->clear();
    return fail(reason);
  }
  return true;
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
  std::string bytes;
  if (!ReadWhole(path, &bytes, nullptr))
    return std::nullopt;
  std::istringstream in(profile::ProfileTextAsUtf8(bytes));
  std::string line;
  bool inSection = false;
  bool seenSection = false;
  while (std::getline(in, line)) {
    const std::string text = profile::Trim(line);
    if (text.empty() || text[0] == ';')
      continue;
    if (text[0] == '[') {
      const size_t close = text.find(']');
      const std::string name =
          profile::Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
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
    if (!SameName(profile::Trim(text.substr(0, equals)), key))
      continue;
    std::string value = profile::Trim(text.substr(equals + 1));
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

bool CanRead(const std::string& path, std::string* why) {
  std::string bytes;
  return ReadWhole(path, &bytes, why);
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
