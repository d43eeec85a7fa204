#pragma once
// The run's history and what every tablet's record and image note share: the history file the
// records go to (none with --no-history), and the --image file with its SHA-256. Set up once by
// the console program before any tablet is touched; read from every tablet's thread.
#include <mutex>
#include <string>

#include "app/cli/HistoryFile.h"
#include "app/cli/HistoryRecord.h"
#include "hex/HexLineList.h"

class HistoryLog {
 public:
  // `simulated`: every record is of a simulated tablet, and says so.
  bool Open(const std::string& path, bool simulated, std::string* error);
  const std::string& Path() const { return m_path; }
  // Appends the record whole, flushed to disk. Any thread.
  bool Append(const HistoryRecord& record, std::string* error);
  // Whether a record could not be written.
  bool Failed() const;

 private:
  std::string m_path;
  HistoryFile m_file;
  bool m_simulated = false;
  mutable std::mutex m_mutex;
  bool m_failed = false;  // guarded by m_mutex
};

struct RunImageFile {
  std::string path;    // the --image file; empty: the library's images
  std::string sha256;  // of its bytes as read
};

// The run's history; null when it writes none.
HistoryLog* RunHistory();
const RunImageFile& CurrentRunImageFile();

// Sets the run's history and image file for the life of the object (before the run's threads).
class ScopedRunRecords {
 public:
  ScopedRunRecords(HistoryLog* history, RunImageFile image);
  ~ScopedRunRecords();
  ScopedRunRecords(const ScopedRunRecords&) = delete;
  ScopedRunRecords& operator=(const ScopedRunRecords&) = delete;
};

// The SHA-256 of an image's lines as the library hands them out (each ending in '\n'); empty
// when it cannot be computed.
std::string LinesSha256(const HexLineList& lines);
// The same for the library's image `index`, computed once; empty when there is none.
std::string LibraryImageSha256(int index);
