#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/BoundedFileRead.h"

namespace {
FileReadFault KindFault(mode_t mode) {
  if (S_ISREG(mode))
    return FileReadFault::kNone;
  if (S_ISDIR(mode))
    return FileReadFault::kDirectory;
  if (S_ISFIFO(mode))
    return FileReadFault::kPipe;
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return FileReadFault::kDevice;
  return FileReadFault::kNotRegularFile;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};
}  // namespace

FileReadFault ReadBoundedFile(const std::string& path, size_t maxBytes, std::string* content,
                              std::string* systemText) {
  content->clear();
  // What the path names is told before opening it: opening a pipe waits for a writer, and
  // opening a device may act on it.
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    *systemText = std::strerror(errno);
    return FileReadFault::kCannotOpen;
  }
  FileReadFault fault = KindFault(info.st_mode);
  if (fault != FileReadFault::kNone)
    return fault;
  // Not blocking, in case the path was replaced by a pipe meanwhile; the kind is checked again
  // on what was opened.
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    *systemText = std::strerror(errno);
    return FileReadFault::kCannotOpen;
  }
  if (::fstat(file.get(), &info) != 0) {
    *systemText = std::strerror(errno);
    return FileReadFault::kReadFailed;
  }
  fault = KindFault(info.st_mode);
  if (fault != FileReadFault::kNone)
    return fault;
  if (info.st_size < 0 || static_cast<unsigned long long>(info.st_size) > maxBytes)
    return FileReadFault::kTooLarge;
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0)
    ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);

  // The size said is only a hint: read until the end or one byte past the limit.
  content->reserve(static_cast<size_t>(info.st_size) + 1);
  char buffer[64 * 1024];
  while (content->size() <= maxBytes) {
    const size_t want = std::min(sizeof buffer, maxBytes + 1 - content->size());
    const ssize_t got = ::read(file.get(), buffer, want);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      *systemText = std::strerror(errno);
      content->clear();
      return FileReadFault::kReadFailed;
    }
    if (got == 0)
      return FileReadFault::kNone;
    content->append(buffer, static_cast<size_t>(got));
  }
  content->clear();
  return FileReadFault::kTooLarge;
}
