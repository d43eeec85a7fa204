#pragma once
// One tablet's update as the history keeps it: one JSON object a line, its fields described in
// app/cli/README.md. Absent facts (no serial number, a release not known) are null.
#include <chrono>
#include <cstdint>
#include <string>

struct HistoryRecord {
  std::string time;  // UTC, "2026-03-01T14:30:05Z"
  std::string host;
  std::string version;   // of the program
  std::string location;  // empty: unknown
  std::string serial;    // empty: none known
  int row = 0;           // config.ini row (1-based); 0: none taken
  std::string normal;    // the row's identities, "1A2B:3C01:2" and "1A2B:3CFF:-1"
  std::string bootloader;
  std::string releaseBefore;  // "1.00"; empty: not known (found in its bootloader)
  std::string releaseAfter;   // as it came back; empty: its return was not seen
  int imageIndex = -1;        // of the image library; -1: none
  std::string imageFile;      // the --image file; empty: none
  std::string imageSha256;    // empty: no image was chosen
  std::string imageRelease;   // empty: not known
  int status = -1;
  std::string name;      // the outcome's name
  std::string text;      // its text
  int64_t eraseMs = -1;  // -1: the stage was not reached
  int64_t programMs = -1;
  int64_t updateMs = -1;
  bool simulated = false;  // a simulated tablet (--simulate)
};

// The record as one JSON line ending in '\n'.
std::string HistoryLine(const HistoryRecord& record);

// `when` as "YYYY-MM-DDTHH:MM:SSZ" (UTC).
std::string UtcTimeText(std::chrono::system_clock::time_point when);

// "1A2B:3C01:2" (the interface -1 for any).
std::string IdentityText(int32_t vid, int32_t pid, int32_t mi);
