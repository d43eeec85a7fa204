#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/cli/history/HistoryFile.h"

namespace {
std::string SystemText(int error) {
  return std::strerror(error);
}

// Makes `folder` and its missing parents (0700: the records are the user's).
bool MakeFolders(const std::string& folder, std::string* error) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/')
      continue;
    const std::string part = folder.substr(0, at);
    struct stat present {};
    if (::stat(part.c_str(), &present) == 0 && S_ISDIR(present.st_mode))
      continue;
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

// Opens `path` for appending, made when missing; -1 with the reason in `error`.
int OpenForAppending(const std::string& path, std::string* error) {
  // Not blocked by a pipe with no reader; the file must be a regular one. Read too: its last
  // byte tells whether a writer left a line unfinished. Its mode follows the umask (a station's
  // shared record is its group's).
  const int fd =
      ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    *error = SystemText(errno);
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    *error = "not a regular file";
    return -1;
  }
  ::fcntl(fd, F_SETFL, O_APPEND);
  return fd;
}

// Whether `path` names the open file `fd` (not so once it was renamed away or deleted).
bool NamesOpenFile(const std::string& path, int fd) {
  struct stat named {};
  struct stat open {};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

LockAttempt TryLock(int fd, std::string* why) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
    return LockAttempt::kTaken;
  if (errno == EWOULDBLOCK || errno == EINTR)
    return LockAttempt::kBusy;
  // ENOLCK (NFS without a lock daemon) and the like.
  *why = SystemText(errno);
  return LockAttempt::kFailed;
}

// Gives the file's lock back when it goes.
class Unlock {
 public:
  explicit Unlock(int fd) : m_fd(fd) {}
  ~Unlock() { ::flock(m_fd, LOCK_UN); }
  Unlock(const Unlock&) = delete;
  Unlock& operator=(const Unlock&) = delete;

 private:
  int m_fd;
};

// Appends `record` under the lock, ending first a line that a writer left unfinished.
bool AppendLocked(int fd, const std::string& line, std::string* error) {
  std::string record = line;
  struct stat info {};
  char last = '\n';
  if (::fstat(fd, &info) == 0 && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 &&
      last != '\n') {
    record.insert(record.begin(), '\n');
  }
  ssize_t written = 0;
  do {
    written = ::write(fd, record.data(), record.size());
  } while (written < 0 && errno == EINTR);
  // A size limit (ulimit -f) gives EFBIG here: SIGXFSZ is ignored (InterruptGuardPosix.cpp).
  if (written < 0) {
    *error = SystemText(errno);
    return false;
  }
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
}  // namespace

HistoryFile::~HistoryFile() {
  if (m_handle >= 0)
    ::close(static_cast<int>(m_handle));
}

bool HistoryFile::Open(const std::string& path, std::string* error) {
  const int fd = OpenForAppending(path, error);
  if (fd < 0)
    return false;
  if (m_handle >= 0)
    ::close(static_cast<int>(m_handle));
  m_path = path;
  m_handle = fd;
  return true;
}

bool HistoryFile::FollowPath(std::string* error) {
  if (NamesOpenFile(m_path, static_cast<int>(m_handle)))
    return true;
  std::string why;
  const int fd = OpenForAppending(m_path, &why);
  if (fd < 0) {
    *error = "it was moved or deleted, and cannot be made again: " + why;
    return false;
  }
  ::close(static_cast<int>(m_handle));
  m_handle = fd;
  return true;
}

bool HistoryFile::Append(const std::string& line, std::string* error) {
  if (m_handle < 0) {
    *error = "not open";
    return false;
  }
  // A rotation may rename the file at any moment: the path is looked at again once the lock is
  // held, and a file renamed meanwhile is left for the new one.
  for (int attempt = 0;; ++attempt) {
    if (!FollowPath(error))
      return false;
    const int fd = static_cast<int>(m_handle);
    if (!WaitForHistoryLock([fd](std::string* why) { return TryLock(fd, why); }, m_lockWait, error))
      return false;
    const Unlock unlock(fd);
    if (attempt < 3 && !NamesOpenFile(m_path, fd))
      continue;
    return AppendLocked(fd, line, error);
  }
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
  if (::gethostname(name, sizeof name - 1) != 0)
    return std::string();
  return name;
}
