/*
 * Keeps a history file on POSIX systems: it finds the default path, opens the file and appends
 * lines to it. Open stores the descriptor in m_handle, which Append needs and the destructor
 * closes. An append takes the lock, looks at the last byte, writes and flushes before it lets go,
 * so programs that take the same lock do not mix their lines. Failures to find the path, open or
 * append come back with a reason in error.
 */
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/cli/HistoryFile.h"

namespace {
std::string SystemText(int error) {
  return std::strerror(error);
}

// Makes `folder` and its missing parents (0700: the records are the user's).
bool MakeFolders(const std::string& folder, std::string* error) {
  // For /a/b the prefixes tried are /a and /a/b; starting at 1 skips the empty one before the
  // leading slash.
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/')
      continue;
    const std::string part = folder.substr(0, at);
    struct stat present {};
    if (::stat(part.c_str(), &present) == 0 && S_ISDIR(present.st_mode))
      continue;
    // EEXIST is no failure, since another program may have made the folder after the stat. The
    // check after the loop catches a file of that name.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = part + ": " + SystemText(errno);
      return false;
    }
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = folder + ": not a folder";
    return false;
  }
  return true;
}

// Holds the file's lock (shared by every program appending to it) while it lives.
class FileLock {
 public:
  explicit FileLock(int fd) : m_fd(fd) {
    // A signal can end the wait with EINTR before the lock is held, so the call is repeated.
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FileLock() { ::flock(m_fd, LOCK_UN); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int m_fd;
};
}  // namespace

HistoryFile::~HistoryFile() {
  if (m_handle >= 0)
    ::close(static_cast<int>(m_handle));
}

bool HistoryFile::Open(const std::string& path, std::string* error) {
  // Not blocked by a pipe with no reader; the file must be a regular one. Read too: its last
  // byte tells whether a writer left a line unfinished.
  const int fd =
      ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    *error = SystemText(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    *error = "not a regular file";
    return false;
  }
  ::fcntl(fd, F_SETFL, O_APPEND);
  m_handle = fd;
  return true;
}

bool HistoryFile::Append(const std::string& line, std::string* error) {
  const int fd = static_cast<int>(m_handle);
  if (fd < 0) {
    *error = "not open";
    return false;
  }
  FileLock lock(fd);
  // A line that a writer left unfinished is ended first, in the same write.
  std::string record = line;
  struct stat info {};
  // Stays a newline when the file is empty or its last byte cannot be read, so nothing is put in
  // front of the record.
  char last = '\n';
  if (::fstat(fd, &info) == 0 && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 &&
      last != '\n') {
    record.insert(record.begin(), '\n');
  }
  ssize_t written = 0;
  do {
    written = ::write(fd, record.data(), record.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) {
    *error = SystemText(errno);
    return false;
  }
  // A short write leaves part of a line behind; the next Append finds no newline at the end and
  // puts one before its own record.
  if (static_cast<size_t>(written) != record.size()) {
    *error = "only " + std::to_string(written) + " of " + std::to_string(record.size()) +
             " bytes written (is the disk full?)";
    return false;
  }
  if (::fsync(fd) != 0) {
    *error = "not flushed to disk: " + SystemText(errno);
    return false;
  }
  return true;
}

std::string DefaultHistoryPath(std::string* error, bool makeFolder) {
  std::string state;
  const char* xdg = std::getenv("XDG_STATE_HOME");
  // A relative one is to be ignored.
  if (xdg != nullptr && xdg[0] == '/') {
    state = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string homeFolder = home != nullptr ? home : "";
    // An unset or empty HOME falls back to the user's entry in the password database; a relative
    // HOME does not, and ends in the error below.
    if (homeFolder.empty()) {
      const passwd* user = ::getpwuid(::getuid());
      if (user != nullptr && user->pw_dir != nullptr)
        homeFolder = user->pw_dir;
    }
    if (homeFolder.empty() || homeFolder[0] != '/') {
      *error = "neither XDG_STATE_HOME nor a home folder is known";
      return std::string();
    }
    state = homeFolder + "/.local/state";
  }
  while (state.size() > 1 && state.back() == '/')
    state.pop_back();
  const std::string folder = state + "/varn-bootloader";
  if (makeFolder && !MakeFolders(folder, error))
    return std::string();
  return folder + "/history.jsonl";
}

std::string HostName() {
  char name[256] = {};
  // One byte is held back because a name that is cut short may come without a terminating zero.
  if (::gethostname(name, sizeof name - 1) != 0)
    return std::string();
  return name;
}
