/*
 * Turns the stream of run events into one tile per location and the shift's totals. Apply is the
 * way in: it finds the tile, Begin clears it if it still shows a finished update, and the event's
 * fields are copied over. An outcome settles the tile through End, but the totals move only on a
 * summary. Time comes from the caller, so the durations depend on nowMs being from one steady
 * clock throughout.
 */
#include "app/cli/dashboard/StationState.h"

#include <cctype>

namespace {
// A missing field or one of another type reads as empty, so an incomplete event is taken as far as
// it goes instead of throwing.
std::string Text(const EventObject& event, const char* key) {
  const auto it = event.find(key);
  return it != event.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int Number(const EventObject& event, const char* key, int otherwise = 0) {
  const auto it = event.find(key);
  return it != event.end() && it->is_number_integer() ? it->get<int>() : otherwise;
}

bool HasEnded(TileState state) {
  return state == TileState::kDone || state == TileState::kFailed ||
         state == TileState::kLeftAlone || state == TileState::kRefused;
}

// The name is looked at before the status: "up-to-date" is left alone and the three refusals are
// refused whatever their status. The status decides only for other names.
TileState EndState(int status, const std::string& name) {
  if (name == "up-to-date")
    return TileState::kLeftAlone;
  if (name == "tablet-newer" || name == "ambiguous-bootloader" || name == "image-hash-mismatch")
    return TileState::kRefused;
  return status == 0 ? TileState::kDone : TileState::kFailed;
}

}  // namespace

const char* TileStateName(TileState state) {
  switch (state) {
    case TileState::kIdle:
      return "idle";
    case TileState::kFound:
      return "found";
    case TileState::kWorking:
      return "working";
    case TileState::kDone:
      return "done";
    case TileState::kFailed:
      return "failed";
    case TileState::kLeftAlone:
      return "left-alone";
    case TileState::kRefused:
      return "refused";
  }
  return "idle";
}

// Walks both strings together, taking a run of digits on both sides as one number. For "sim-2" and
// "sim-10" the common "sim-" is passed, then the one-digit run is shorter than the two-digit run,
// so "sim-2" comes first.
bool LocationBefore(const std::string& a, const std::string& b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    // The cast matters: isdigit is undefined for the negative values that a plain char above 127
    // may have.
    const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    if (digitA && digitB) {
      size_t endA = i;
      size_t endB = j;
      while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA])))
        ++endA;
      while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB])))
        ++endB;
      // Leading zeros aside, the longer run of digits is the larger number.
      size_t startA = i;
      size_t startB = j;
      // Stops at the run's last digit, so "000" still counts as the one-digit number 0.
      while (startA + 1 < endA && a[startA] == '0')
        ++startA;
      while (startB + 1 < endB && b[startB] == '0')
        ++startB;
      if (endA - startA != endB - startB)
        return endA - startA < endB - startB;
      // Runs of equal length order as text just as they do as numbers, so nothing is converted and
      // long runs cannot overflow.
      const int order = a.compare(startA, endA - startA, b, startB, endB - startB);
      if (order != 0)
        return order < 0;
      i = endA;
      j = endB;
      continue;
    }
    if (a[i] != b[j])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // One string is used up: it comes first, as "sim" does before "sim-1".
  if (i < a.size() || j < b.size())
    return j < b.size() && i == a.size();
  return a < b;  // "sim-01" and "sim-1": any order, but always the same
}

// Only refused and failed tablets need the operator. The last sentence of each group serves the
// names not listed; among refusals that is "image-hash-mismatch", the one other name EndState
// refuses.
std::string WhatToDo(TileState state, const std::string& name) {
  if (state == TileState::kRefused) {
    if (name == "tablet-newer")
      return "It runs a newer release than the image: set it aside (--allow-older programs it).";
    if (name == "ambiguous-bootloader")
      return "Its model cannot be told in its bootloader: update it by hand with --row N.";
    return "Nothing was sent: check the station's image.";
  }
  if (state != TileState::kFailed)
    return std::string();
  if (name == "not-back")
    return "Programmed and verified, but not back: unplug it and plug it in again to check it.";
  if (name == "wrong-release")
    return "It came back with another release: set it aside and check the image.";
  if (name == "interrupted")
    return "The station stopped during its update: plug it in at a running station.";
  return "Unplug it and plug it in again: the station updates it again.";
}

Tile& StationState::At(const std::string& location) {
  // Makes an idle tile at the first event from a location, whatever its kind. References into a
  // std::map stay valid when other locations are added.
  Tile& tile = m_tiles[location];
  tile.location = location;
  return tile;
}

void StationState::Begin(Tile& tile, int64_t nowMs) {
  // A tile already found or working is left as it is, so startMs stays at the update's first
  // event. Otherwise everything but the location is cleared, lest the last tablet's serial or note
  // show on the next one.
  if (HasEnded(tile.state) || tile.state == TileState::kIdle) {
    const std::string location = tile.location;
    tile = Tile();
    tile.location = location;
    tile.state = TileState::kWorking;
    tile.startMs = nowMs;
  }
}

void StationState::End(Tile& tile, int status, const std::string& name, const std::string& text,
                       int64_t nowMs) {
  tile.state = EndState(status, name);
  tile.status = status;
  tile.name = name;
  tile.text = text;
  // Without a Begin there is no start, and the duration stays -1. The division drops the rest:
  // 12340 ms gives 123 tenths.
  if (tile.startMs >= 0)
    tile.seconds10 = (nowMs - tile.startMs) / 100;
}

void StationState::Count(Tile& tile) {
  ++m_counts.tablets;
  // An outcome without a name is counted under its status number.
  ++m_byOutcome[tile.name.empty() ? std::to_string(tile.status) : tile.name];
  switch (tile.state) {
    case TileState::kDone:
      ++m_counts.updated;
      break;
    case TileState::kLeftAlone:
      ++m_counts.leftAlone;
      break;
    case TileState::kRefused:
      ++m_counts.refused;
      break;
    default:
      ++m_counts.failed;
      break;
  }
  // Updates that sent nothing would crowd the shortest bucket, so only those with a found or
  // progress event and a known start are timed.
  if (tile.sentSomething && tile.seconds10 >= 0) {
    const double seconds = static_cast<double>(tile.seconds10) / 10.0;
    size_t bucket = 0;
    // Upper bounds are inclusive: 5.0 s falls in bucket 0 and 5.1 s in bucket 1. Anything over 600
    // s stops at index 11, the extra slot the vector has for +Inf.
    while (bucket < kDurationBucketCount && seconds > kDurationBuckets[bucket])
      ++bucket;
    ++m_durationBuckets[bucket];
    m_durationSum += seconds;
    ++m_durationCount;
  }
}

void StationState::Apply(const EventObject& event, int64_t nowMs) {
  const std::string kind = Text(event, "event");
  const std::string location = Text(event, "location");
  if (kind == "watching") {
    m_watching = true;
    return;
  }
  if (kind == "finished") {
    m_ended = true;
    return;
  }
  // The two events about the whole station are handled above; the rest need a location to belong
  // to.
  if (location.empty())
    return;
  Tile& tile = At(location);
  if (kind == "status") {
    const std::string text = Text(event, "text");
    // A tablet the station knows as updated, back at its place: left alone, not a new update.
    if (text.find("left alone until it is unplugged") != std::string::npos) {
      // Set without End, so status stays -1, and no total moves until a summary comes.
      Begin(tile, nowMs);
      tile.state = TileState::kLeftAlone;
      tile.text = text;
      return;
    }
    Begin(tile, nowMs);
    tile.text = text;
  } else if (kind == "found") {
    Begin(tile, nowMs);
    tile.state = TileState::kFound;
    tile.sentSomething = true;
    tile.release = Text(event, "release");
    if (!Text(event, "serial").empty())
      tile.serial = Text(event, "serial");
  } else if (kind == "progress") {
    Begin(tile, nowMs);
    tile.state = TileState::kWorking;
    tile.sentSomething = true;
    tile.stage = Text(event, "stage");
    tile.percent = Number(event, "percent");
    tile.done = Number(event, "done");
    tile.total = Number(event, "total");
  } else if (kind == "plan") {
    // From here to restart, events fill in the tile as it stands, without Begin: a note that
    // follows the outcome stays with the update it is about.
    tile.model = Text(event, "model") + " (row " + std::to_string(Number(event, "row")) + ")";
    tile.imageRelease = Text(event, "image_release");
  } else if (kind == "note") {
    tile.note = Text(event, "text");
  } else if (kind == "error") {
    tile.note = Text(event, "text");
  } else if (kind == "restart") {
    const auto confirmed = event.find("confirmed");
    // The release is taken only when the event says true; a missing or non-boolean "confirmed"
    // counts as no.
    if (confirmed != event.end() && confirmed->is_boolean() && confirmed->get<bool>())
      tile.releaseAfter = Text(event, "release");
  } else if (kind == "outcome") {
    End(tile, Number(event, "status", -1), Text(event, "name"), Text(event, "text"), nowMs);
  } else if (kind == "summary") {
    // The station's last word on the tablet: it may differ from the outcome (its return).
    if (!Text(event, "serial").empty())
      tile.serial = Text(event, "serial");
    // When the summary repeats the outcome, End is not run again, so the duration stops at the
    // outcome: 30 s there stays 30 s though the summary comes at 40 s. When status or text
    // differs, the tile is settled anew, with its duration up to the summary.
    if (!HasEnded(tile.state) || tile.status != Number(event, "status", -1) ||
        tile.text != Text(event, "text"))
      End(tile, Number(event, "status", -1), Text(event, "name"), Text(event, "text"), nowMs);
    // Runs for each summary, so a tablet that comes back for another update is counted again.
    Count(tile);
  }
}

std::vector<Tile> StationState::Tiles() const {
  std::vector<Tile> tiles;
  tiles.reserve(m_tiles.size());
  for (const auto& entry : m_tiles)
    tiles.push_back(entry.second);
  // The map orders its keys as plain text, with "sim-10" before "sim-2", so the tiles are sorted
  // again by number.
  std::stable_sort(tiles.begin(), tiles.end(), [](const Tile& a, const Tile& b) {
    return LocationBefore(a.location, b.location);
  });
  return tiles;
}
