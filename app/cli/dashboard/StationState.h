#pragma once
// What the station's dashboard shows, made from the run events alone (the JSON objects that
// --json writes): one tile per location seen, the shift's counts, and the figures /metrics
// gives. Not thread-safe: DashboardHub guards it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/cli/render/EventObjects.h"

// What a location shows.
enum class TileState { kIdle, kFound, kWorking, kDone, kFailed, kLeftAlone, kRefused };
constexpr TileState kTileStates[] = {TileState::kIdle,   TileState::kFound,  TileState::kWorking,
                                     TileState::kDone,   TileState::kFailed, TileState::kLeftAlone,
                                     TileState::kRefused};
// "idle", "found", "working", "done", "failed", "left-alone", "refused".
const char* TileStateName(TileState state);

struct Tile {
  std::string location;
  TileState state = TileState::kIdle;
  std::string text;   // the latest status text, or the outcome's
  std::string model;  // the config.ini identity the tablet was found with, and its row
  std::string serial;
  std::string release;       // before the update
  std::string imageRelease;  // the image's
  std::string releaseAfter;  // as it came back
  std::string stage;         // the command in flight
  int percent = 0;
  int done = 0;
  int total = 0;
  int status = -1;         // the outcome's exit status; -1: not ended
  std::string name;        // the outcome's name
  std::string note;        // the latest note or error about it (where it stands, what went wrong)
  int64_t startMs = -1;    // when its update began
  int64_t seconds10 = -1;  // how long it took, in tenths of a second; -1: not ended
  bool sentSomething = false;  // found in normal mode or programmed: an update, not a refusal
};

struct ShiftCounts {
  int updated = 0;
  int failed = 0;
  int refused = 0;
  int leftAlone = 0;
  int tablets = 0;  // every tablet whose update ended
};

// The update duration histogram's upper bounds, in seconds.
constexpr double kDurationBuckets[] = {5, 10, 20, 30, 45, 60, 90, 120, 180, 300, 600};
constexpr size_t kDurationBucketCount = sizeof(kDurationBuckets) / sizeof(kDurationBuckets[0]);

class StationState {
 public:
  // Takes one event, as eventobject:: makes it, at `nowMs` (a steady clock's milliseconds).
  void Apply(const EventObject& event, int64_t nowMs);

  // The tiles in a stable order: by location, numbers within it compared as numbers.
  std::vector<Tile> Tiles() const;
  const ShiftCounts& Counts() const { return m_counts; }
  // Ended updates by outcome name.
  const std::map<std::string, int>& ByOutcome() const { return m_byOutcome; }
  bool Watching() const { return m_watching; }
  bool Ended() const { return m_ended; }
  // The duration histogram: counts per bucket (not cumulative; the last one is +Inf), the sum
  // of the durations and their number.
  const std::vector<uint64_t>& DurationBuckets() const { return m_durationBuckets; }
  double DurationSum() const { return m_durationSum; }
  uint64_t DurationCount() const { return m_durationCount; }

 private:
  Tile& At(const std::string& location);
  // A tile that shows an ended update begins the next one.
  void Begin(Tile& tile, int64_t nowMs);
  void End(Tile& tile, int status, const std::string& name, const std::string& text, int64_t nowMs);
  void Count(Tile& tile);

  std::map<std::string, Tile> m_tiles;
  ShiftCounts m_counts;
  std::map<std::string, int> m_byOutcome;
  bool m_watching = false;
  bool m_ended = false;
  std::vector<uint64_t> m_durationBuckets = std::vector<uint64_t>(kDurationBucketCount + 1, 0);
  double m_durationSum = 0;
  uint64_t m_durationCount = 0;
};

// What the operator does with a tablet that ended so ("": nothing).
std::string WhatToDo(TileState state, const std::string& name);
// Whether `a` comes before `b` with the numbers in them compared as numbers ("sim-2" < "sim-10").
bool LocationBefore(const std::string& a, const std::string& b);
