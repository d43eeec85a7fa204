#pragma once
// The dashboard's one shared object: the station's state made from its events, the live
// clients' queues, and what the HTTP threads read. The tablets' threads only apply and queue
// (under one short lock, no I/O); the HTTP threads copy what they need under the same lock.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "app/cli/dashboard/EventFanout.h"
#include "app/cli/dashboard/StationState.h"
#include "app/cli/render/EventObjects.h"

class DashboardHub {
 public:
  struct Settings {
    size_t maxClients = 64;    // live event streams at once
    size_t queueLimit = 4096;  // events queued for one stream before it is dropped
    std::string historyPath;   // the station's history file; empty: none
    size_t historyRecords = 12;
    // Milliseconds of a steady clock; tests give their own.
    std::function<int64_t()> clock;
  };

  explicit DashboardHub(Settings settings);

  // One event of the run. Any thread.
  void Publish(const EventObject& event);

  // The present state as JSON: the tiles, the counts and the latest history records.
  std::string StateJson() const;
  std::string Metrics() const;
  EventFanout& Fanout() { return m_fanout; }

 private:
  int64_t Now() const;

  Settings m_settings;
  mutable std::mutex m_mutex;  // guards m_state and m_sequence
  StationState m_state;
  uint64_t m_sequence = 0;  // events applied
  EventFanout m_fanout;
};

// A tile as the page and /api/state show it.
nlohmann::ordered_json TileJson(const Tile& tile);
