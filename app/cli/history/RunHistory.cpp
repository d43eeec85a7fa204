#include "app/cli/history/RunHistory.h"

#include <chrono>
#include <map>
#include <utility>

#include "base/Sha256.h"
#include "imagelib/VarnBootLoaderSrc.h"

namespace {

std::mutex g_libraryMutex;
std::map<int, std::string> g_librarySha256;  // guarded by g_libraryMutex
}  // namespace

bool RunHistory::Open(const std::string& path, bool simulated, std::string* error) {
  m_path = path;
  m_simulated = simulated;
  return m_file.Open(path, error);
}

bool RunHistory::Append(const HistoryRecord& record, std::string* error) {
  HistoryRecord marked = record;
  marked.simulated = m_simulated;
  const std::string line = HistoryLine(marked);
  // The bound of the wait for the file's lock holds from the moment the record was handed in:
  // the tablets of a station that end together behind a held lock end together, not one bound
  // after another.
  LockWait wait = RunLockWait();
  wait.since = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_file.SetLockWait(std::move(wait));
  if (m_file.Append(line, error))
    return true;
  m_failed = true;
  return false;
}

bool RunHistory::Failed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failed;
}

std::string LinesSha256(const HexLineList& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line;
  std::string hex;
  std::string error;
  return Sha256Hex(text, &hex, &error) ? hex : std::string();
}

std::string LibraryImageSha256(int index) {
  if (index < 0)
    return std::string();
  {
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    const auto found = g_librarySha256.find(index);
    if (found != g_librarySha256.end())
      return found->second;
  }
  HexLineList lines;
  const std::string hex = Vbl_GetAsciiData(index, &lines) > 0 ? LinesSha256(lines) : "";
  std::lock_guard<std::mutex> lock(g_libraryMutex);
  g_librarySha256[index] = hex;
  return hex;
}
