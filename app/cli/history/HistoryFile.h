#pragma once
// The history file of the console program: opened once for appending; each record goes out
// whole with one append, under the file's lock, and is flushed to disk before Append returns.
// Several programs may append to one file at once: their lines never interleave, and a line
// left unfinished (a writer killed, a disk full) is ended before the next record, so that only
// that line is lost. The wait for the lock is bounded (HistoryFileLock.h). A file renamed away
// under a running program (log rotation) gets no more records: each record goes to the file
// that the path names when it is written, made when missing. The platform's part is in
// HistoryFilePosix.cpp and HistoryFileWin32.cpp.
#include <cstdint>
#include <string>
#include <utility>

#include "app/cli/history/HistoryFileLock.h"

class HistoryFile {
 public:
  HistoryFile() = default;
  ~HistoryFile();
  HistoryFile(const HistoryFile&) = delete;
  HistoryFile& operator=(const HistoryFile&) = delete;

  // Opens `path` for appending, made when missing (its folder must exist). False with the
  // system's reason in `error`.
  bool Open(const std::string& path, std::string* error);
  // Appends `line` (one record ending in '\n') to the file the path names now, and flushes it
  // to disk. Any thread, one at a time.
  bool Append(const std::string& line, std::string* error);
  // The wait for the lock (by default RunLockWait()).
  void SetLockWait(LockWait wait) { m_lockWait = std::move(wait); }

 private:
  // Opens the file the path names when it is not the one open (renamed away, deleted).
  bool FollowPath(std::string* error);

  std::string m_path;
  intptr_t m_handle = -1;
  LockWait m_lockWait = RunLockWait();
};

// The default history file: $XDG_STATE_HOME/varn-bootloader/history.jsonl (else
// ~/.local/state/...) on Linux, %LOCALAPPDATA%\VarnBootLoader\history.jsonl on Windows; its
// folder is made when missing (unless `makeFolder` is false). Empty with `error` set when there
// is no such place.
std::string DefaultHistoryPath(std::string* error, bool makeFolder = true);

// This computer's name; empty when unknown.
std::string HostName();
