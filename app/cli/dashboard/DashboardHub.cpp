/*
 * Turns run events into the station's present state and into numbered messages for the live
 * streams, and renders that state as JSON or metrics text on request. Publish applies, numbers and
 * queues an event under one lock, so the state and the streams agree on the order. StateJson
 * copies under that lock and does its slower work after releasing it.
 */
#include "app/cli/dashboard/DashboardHub.h"

#include <utility>

#include "app/cli/dashboard/HistoryTail.h"
#include "app/cli/dashboard/MetricsText.h"
#include "app/cli/render/JsonText.h"

namespace {
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Empty text becomes JSON null, so a reader can tell an unknown value by one test.
nlohmann::ordered_json Optional(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

// The fields of a history record the page shows.
nlohmann::ordered_json RecordJson(const nlohmann::json& record) {
  nlohmann::ordered_json shown;
  for (const char* key : {"time", "location", "serial", "release_before", "release_after", "status",
                          "name", "text", "update_ms"}) {
    // A key the record lacks is shown as null, so each shown record has the same nine keys in the
    // same order.
    const auto it = record.find(key);
    shown[key] = it != record.end() ? *it : nlohmann::json();
  }
  return shown;
}
}  // namespace

nlohmann::ordered_json TileJson(const Tile& tile) {
  nlohmann::ordered_json json;
  json["location"] = tile.location;
  json["state"] = TileStateName(tile.state);
  json["text"] = tile.text;
  json["model"] = Optional(tile.model);
  json["serial"] = Optional(tile.serial);
  json["release"] = Optional(tile.release);
  json["image_release"] = Optional(tile.imageRelease);
  json["release_after"] = Optional(tile.releaseAfter);
  json["stage"] = Optional(tile.stage);
  json["percent"] = tile.percent;
  json["done"] = tile.done;
  json["total"] = tile.total;
  // A negative status means there is none yet and becomes null; 0 is a real status and stays a
  // number.
  json["status"] =
      tile.status >= 0 ? nlohmann::ordered_json(tile.status) : nlohmann::ordered_json();
  json["name"] = Optional(tile.name);
  // Kept in tenths of a second: 125 is shown as 12.5, and a negative value as null.
  json["seconds"] = tile.seconds10 >= 0
                        ? nlohmann::ordered_json(static_cast<double>(tile.seconds10) / 10.0)
                        : nlohmann::ordered_json();
  json["what_to_do"] = Optional(WhatToDo(tile.state, tile.name));
  json["note"] = Optional(tile.note);
  return json;
}

// m_settings is declared before m_fanout and so is filled first; the limits are read from it
// because the parameter has been moved from.
DashboardHub::DashboardHub(Settings settings)
    : m_settings(std::move(settings)), m_fanout(m_settings.maxClients, m_settings.queueLimit) {}

int64_t DashboardHub::Now() const {
  return m_settings.clock ? m_settings.clock() : SteadyMs();
}

void DashboardHub::Publish(const EventObject& event) {
  // The text is made before the lock, and each client's queue takes the same copy.
  const std::string line = JsonText(event);
  const int64_t now = Now();
  // Held until the message is queued: otherwise two threads could queue ids 8 and 7 in that order,
  // or a state with sequence 8 could be read before message 8 is queued.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state.Apply(event, now);
  ++m_sequence;
  // The blank line ends one server-sent event, and the id is the number StateJson gives as
  // "sequence".
  m_fanout.Push(std::make_shared<const std::string>("id: " + std::to_string(m_sequence) +
                                                    "\ndata: " + line + "\n\n"));
}

std::string DashboardHub::StateJson() const {
  std::vector<Tile> tiles;
  ShiftCounts counts;
  nlohmann::ordered_json json;
  {
    // Only the copying is done under the lock. The history file is read after it, so a slow disk
    // does not hold up a tablet's thread in Publish.
    std::lock_guard<std::mutex> lock(m_mutex);
    tiles = m_state.Tiles();
    counts = m_state.Counts();
    json["sequence"] = m_sequence;
    json["watching"] = m_state.Watching();
    json["ended"] = m_state.Ended();
  }
  json["counts"] = {{"updated", counts.updated},
                    {"failed", counts.failed},
                    {"refused", counts.refused},
                    {"left_alone", counts.leftAlone},
                    {"tablets", counts.tablets}};
  nlohmann::ordered_json shownTiles = nlohmann::ordered_json::array();
  for (const Tile& tile : tiles)
    shownTiles.push_back(TileJson(tile));
  json["tiles"] = std::move(shownTiles);
  nlohmann::ordered_json history = nlohmann::ordered_json::array();
  if (!m_settings.historyPath.empty()) {
    for (const nlohmann::json& record :
         LatestHistoryRecords(m_settings.historyPath, m_settings.historyRecords))
      history.push_back(RecordJson(record));
  }
  json["history"] = std::move(history);
  return JsonText(json);
}

std::string DashboardHub::Metrics() const {
  DashboardFigures figures;
  // The stream figures are taken before the hub's lock, so they may be a moment older than the
  // state beside them.
  figures.clients = m_fanout.Clients();
  figures.droppedClients = m_fanout.Dropped();
  std::lock_guard<std::mutex> lock(m_mutex);
  return MetricsText(m_state, figures);
}
