#include "app/cli/HistoryReader.h"

#include <nlohmann/json.hpp>

#include "app/cli/JsonText.h"

namespace {
using Json = nlohmann::json;

// The fields in the order of the CSV's columns.
const char* const kFields[] = {
    "time",       "host",         "program",       "version",        "location",      "serial",
    "row",        "normal",       "bootloader",    "release_before", "release_after", "image_index",
    "image_file", "image_sha256", "image_release", "status",         "name",          "text",
    "erase_ms",   "program_ms",   "update_ms",     "simulated",
};

// A field's value as text: strings as they are, numbers in decimal, null and absent empty.
std::string Text(const Json& record, const char* name) {
  const auto found = record.find(name);
  if (found == record.end() || found->is_null())
    return std::string();
  if (found->is_string())
    return found->get<std::string>();
  return found->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A text for the terminal: control characters (a device's serial number may hold any) shown as
// '?', so that none acts on the terminal.
std::string Shown(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      c = '?';
  }
  return shown.empty() ? "-" : shown;
}

std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size() + 1, ' ');
}

void PrintTableHeader(FILE* out) {
  std::fprintf(
      out, "%s\n",
      (Padded("TIME (UTC)", 20) + Padded("LOCATION", 10) + Padded("SERIAL", 16) + Padded("ROW", 3) +
       Padded("BEFORE", 6) + Padded("AFTER", 6) + Padded("STATUS", 24) + "IMAGE")
          .c_str());
}

void PrintTableRow(const Json& record, FILE* out) {
  const std::string status = Text(record, "status") + " " + Text(record, "name");
  std::string image = Text(record, "image_file");
  if (image.empty() && !Text(record, "image_index").empty())
    image = "library image " + Text(record, "image_index");
  const std::string sha256 = Text(record, "image_sha256");
  if (!sha256.empty())
    image += " (SHA-256 " + sha256.substr(0, 16) + "...)";
  if (Text(record, "simulated") == "true")
    image += " [simulated]";
  std::fprintf(
      out, "%s\n",
      (Padded(Shown(Text(record, "time")), 20) + Padded(Shown(Text(record, "location")), 10) +
       Padded(Shown(Text(record, "serial")), 16) + Padded(Shown(Text(record, "row")), 3) +
       Padded(Shown(Text(record, "release_before")), 6) +
       Padded(Shown(Text(record, "release_after")), 6) + Padded(Shown(status), 24) + Shown(image))
          .c_str());
}

void PrintCsvHeader(FILE* out) {
  std::string line;
  for (const char* name : kFields)
    line += (line.empty() ? "" : ",") + std::string(name);
  std::fprintf(out, "%s\r\n", line.c_str());
}

void PrintCsvRow(const Json& record, FILE* out) {
  std::string line;
  bool first = true;
  for (const char* name : kFields) {
    if (!first)
      line += ',';
    first = false;
    const auto found = record.find(name);
    const bool isText = found != record.end() && found->is_string();
    line += isText ? CsvField(found->get<std::string>()) : Text(record, name);
  }
  std::fprintf(out, "%s\r\n", line.c_str());
}

// What a record must hold: the values asked for, as the records write them (a cheap look
// before a line is parsed), and the fields themselves.
class Matcher {
 public:
  explicit Matcher(const HistoryFilter& filter) : m_filter(filter) {
    for (const std::string* value : {&filter.serial, &filter.location}) {
      if (!value->empty())
        m_needles.push_back(JsonText(Json(*value)));
    }
  }
  // Whether `line` may be a record that Takes: it holds every value asked for.
  bool Present(const std::string& line) const {
    for (const std::string& needle : m_needles) {
      if (line.find(needle) == std::string::npos)
        return false;
    }
    return true;
  }
  bool Takes(const Json& record) const {
    if (!m_filter.serial.empty() && Text(record, "serial") != m_filter.serial)
      return false;
    if (!m_filter.location.empty() && Text(record, "location") != m_filter.location)
      return false;
    // The records' times have the same fixed form: text order is time order.
    return m_filter.since.empty() || Text(record, "time") >= m_filter.since;
  }

 private:
  const HistoryFilter& m_filter;
  std::vector<std::string> m_needles;
};
}  // namespace

std::string CsvField(const std::string& field) {
  std::string text = field;
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                        text[0] == '\t' || text[0] == '\r'))
    text.insert(text.begin(), '\'');
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

HistoryCounts PrintHistory(std::istream& in, const HistoryFilter& filter, HistoryFormat format,
                           FILE* out) {
  const Matcher matcher(filter);
  if (format == HistoryFormat::kTable)
    PrintTableHeader(out);
  else if (format == HistoryFormat::kCsv)
    PrintCsvHeader(out);
  HistoryCounts counts;
  const auto skip = [&counts](size_t number) {
    if (counts.skipped++ == 0)
      counts.firstSkipped = number;
  };
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty())
      continue;
    // A record of the serial number or location asked for holds its value as written: lines
    // without it are passed over unparsed, unless they are not whole.
    if (!matcher.Present(line)) {
      if (line.front() != '{' || line.back() != '}')
        skip(number);
      continue;
    }
    const Json record = Json::parse(line, nullptr, false);
    if (record.is_discarded() || !record.is_object()) {
      skip(number);
      continue;
    }
    if (!matcher.Takes(record))
      continue;
    ++counts.printed;
    if (format == HistoryFormat::kTable)
      PrintTableRow(record, out);
    else if (format == HistoryFormat::kCsv)
      PrintCsvRow(record, out);
    else
      std::fprintf(out, "%s\n", line.c_str());
  }
  std::fflush(out);
  return counts;
}
