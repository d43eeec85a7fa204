#pragma once
// The run's history file, which every tablet's record goes to (none with --no-history), and
// what a run hands each tablet's update: the --image file with its SHA-256, and the history.
#include <mutex>
#include <string>

#include "app/cli/history/HistoryFile.h"
#include "app/cli/history/HistoryRecord.h"
#include "hex/HexLineList.h"

class RunHistory {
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

// What every tablet's update of a run is handed besides the options: the --image file's lines
// (null: the library's images) with its path and SHA-256, and the history its record goes to
// (null: none). Made once before any tablet is touched; the lines and the history outlive the
// run, and every tablet's thread reads them.
struct RunInputs {
  RunInputs(const HexLineList* lines = nullptr) : image(lines) {}  // NOLINT(runtime/explicit)
  const HexLineList* image = nullptr;
  RunImageFile imageFile;
  RunHistory* history = nullptr;
};

// The SHA-256 of an image's lines as the library hands them out (each ending in '\n'); empty
// when it cannot be computed.
std::string LinesSha256(const HexLineList& lines);
// The same for the library's image `index`, computed once; empty when there is none.
std::string LibraryImageSha256(int index);
