/*
 * Turns one update's outcome into a line of JSON, and formats the time and device identity as
 * text. The keys must match the field names HistoryReader.cpp looks up: one renamed only here
 * would print as an empty column there. Values not known are written as null, which that reader
 * shows as empty.
 */
#include "app/cli/history/HistoryRecord.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/cli/render/JsonText.h"

namespace {
using Object = nlohmann::ordered_json;

Object TextOrNull(const std::string& text) {
  // A default-made Object is null, so the key stays in the record.
  return text.empty() ? Object() : Object(text);
}
Object MsOrNull(int64_t ms) {
  // Zero is a real duration; only a negative one means none.
  return ms < 0 ? Object() : Object(ms);
}
}  // namespace

std::string HistoryLine(const HistoryRecord& record) {
  Object object;
  object["time"] = record.time;
  object["host"] = record.host;
  object["program"] = "VarnBootLoaderCli";
  object["version"] = record.version;
  object["location"] = TextOrNull(record.location);
  object["serial"] = TextOrNull(record.serial);
  object["row"] = record.row > 0 ? Object(record.row) : Object();
  object["normal"] = TextOrNull(record.normal);
  object["bootloader"] = TextOrNull(record.bootloader);
  object["release_before"] = TextOrNull(record.releaseBefore);
  object["release_after"] = TextOrNull(record.releaseAfter);
  // Unlike `row`, which counts from 1, index 0 is a valid image.
  object["image_index"] = record.imageIndex >= 0 ? Object(record.imageIndex) : Object();
  object["image_file"] = TextOrNull(record.imageFile);
  object["image_sha256"] = TextOrNull(record.imageSha256);
  object["image_release"] = TextOrNull(record.imageRelease);
  object["status"] = record.status;
  object["name"] = record.name;
  object["text"] = record.text;
  object["erase_ms"] = MsOrNull(record.eraseMs);
  object["program_ms"] = MsOrNull(record.programMs);
  object["update_ms"] = MsOrNull(record.updateMs);
  object["simulated"] = record.simulated;
  // AppendLocked adds no line feed of its own and takes a missing one for an unfinished line.
  return JsonText(object) + "\n";
}

std::string UtcTimeText(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const int64_t seconds = duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division rounds toward zero: -1 s gives day 0, rest -1, made day -1, 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // The civil date of a day count since 1970-01-01 (proleptic Gregorian calendar).
  days += 719468;
  // Days now count from 1 March of year 0, in eras of 400 years; the subtraction rounds negative
  // ones down.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March, so a leap day ends the year. 1970-01-01 has dayOfYear 306, monthIndex
  // 10: January, of the next civil year.
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  // Matcher::Takes compares times as text, which needs these fixed widths.
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest % 3600 / 60), static_cast<long long>(rest % 60));
  return text;
}

std::string IdentityText(int32_t vid, int32_t pid, int32_t mi) {
  char text[32];
  // The mask keeps four hex digits: -1 prints as FFFF.
  std::snprintf(text, sizeof text, "%04X:%04X:%d", static_cast<unsigned>(vid & 0xFFFF),
                static_cast<unsigned>(pid & 0xFFFF), static_cast<int>(mi < 0 ? -1 : mi));
  return text;
}
