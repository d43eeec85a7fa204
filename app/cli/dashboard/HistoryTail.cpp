/*
 * Reads the last bytes of a file of JSON lines and keeps the newest records that are objects with
 * a "time" field.
 */
#include "app/cli/dashboard/HistoryTail.h"

#include <fstream>
#include <sstream>

std::vector<nlohmann::json> LatestHistoryRecords(const std::string& path, size_t count,
                                                 size_t window) {
  std::vector<nlohmann::json> records;
  std::ifstream in(path, std::ios::binary);
  if (!in || count == 0)
    return records;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  const std::streamoff start =
      size > static_cast<std::streamoff>(window) ? size - static_cast<std::streamoff>(window) : 0;
  in.seekg(start);
  std::string line;
  if (start > 0)
    std::getline(in, line);  // the rest of a line cut by the window
  while (std::getline(in, line)) {
    // With exceptions turned off, a broken or half-written line parses to a discarded value, which
    // is no object and so is skipped below.
    nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (!record.is_object() || !record.contains("time"))
      continue;
    records.push_back(std::move(record));
    // Dropping the oldest each time one too many is held leaves the last `count` in file order.
    if (records.size() > count)
      records.erase(records.begin());
  }
  return records;
}
