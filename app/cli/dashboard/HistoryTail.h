#pragma once
// The latest records of a history file, for the dashboard: read from the file's end only, so a
// file of a long shift costs no more than a short one.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// Up to `count` records, newest last, from the last `window` bytes of the file at `path`; lines
// that are not a whole record are passed over. None when the file cannot be read.
std::vector<nlohmann::json> LatestHistoryRecords(const std::string& path, size_t count,
                                                 size_t window = 64 * 1024);
