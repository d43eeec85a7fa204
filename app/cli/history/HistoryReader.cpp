#include "app/cli/history/HistoryReader.h"

#include <cerrno>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/cli/render/JsonText.h"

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

// Writes lines to the output and remembers the first write that failed.
class Output {
 public:
  explicit Output(FILE* out) : m_out(out) {}
  void Line(const std::string& text, const char* end) {
    if (m_error != 0)
      return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), m_out) != text.size() ||
        std::fputs(end, m_out) == EOF)
      Failed();
  }
  void Flush() {
    errno = 0;
    if (m_error == 0 && (std::fflush(m_out) != 0 || std::ferror(m_out) != 0))
      Failed();
  }
  int Error() const { return m_error; }

 private:
  void Failed() { m_error = errno != 0 ? errno : EIO; }

  FILE* m_out;
  int m_error = 0;
};

std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size() + 1, ' ');
}

void PrintTableHeader(Output& out) {
  out.Line(Padded("TIME (UTC)", 20) + Padded("LOCATION", 10) + Padded("SERIAL", 16) +
               Padded("ROW", 3) + Padded("BEFORE", 6) + Padded("AFTER", 6) + Padded("STATUS", 24) +
               "IMAGE",
           "\n");
}

void PrintTableRow(const Json& record, Output& out) {
  const std::string status = Text(record, "status") + " " + Text(record, "name");
  std::string image = Text(record, "image_file");
  if (image.empty() && !Text(record, "image_index").empty())
    image = "library image " + Text(record, "image_index");
  const std::string sha256 = Text(record, "image_sha256");
  if (!sha256.empty())
    image += " (SHA-256 " + sha256.substr(0, 16) + "...)";
  if (Text(record, "simulated") == "true")
    image += " [simulated]";
  out.Line(Padded(Shown(Text(record, "time")), 20) + Padded(Shown(Text(record, "location")), 10) +
               Padded(Shown(Text(record, "serial")), 16) + Padded(Shown(Text(record, "row")), 3) +
               Padded(Shown(Text(record, "release_before")), 6) +
               Padded(Shown(Text(record, "release_after")), 6) + Padded(Shown(status), 24) +
               Shown(image),
           "\n");
}

void PrintCsvHeader(Output& out) {
  std::string line;
  for (const char* name : kFields)
    line += (line.empty() ? "" : ",") + std::string(name);
  out.Line(line, "\r\n");
}

// Every field through the same quoting and defusing, whatever its JSON type: a number, an
// object or an array of a damaged or foreign line is its JSON text, one field.
void PrintCsvRow(const Json& record, Output& out) {
  std::string line;
  bool first = true;
  for (const char* name : kFields) {
    if (!first)
      line += ',';
    first = false;
    line += CsvField(Text(record, name));
  }
  out.Line(line, "\r\n");
}

enum class LineRead { kLine, kTooLong, kEnd, kFailed };

// The next line of `in` into `buffer` (kMaxHistoryLineBytes + 1 bytes), without its
// line feed; a longer line is read past, never held.
LineRead ReadLine(std::istream& in, char* buffer, size_t* length) {
  constexpr auto size = static_cast<std::streamsize>(kMaxHistoryLineBytes + 1);
  in.getline(buffer, size);
  const std::streamsize got = in.gcount();
  if (in.bad())
    return LineRead::kFailed;
  if (in.fail() && !in.eof() && got == size - 1) {
    // Filled without reaching the line's end: skip the rest of the line.
    in.clear();
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    return in.bad() ? LineRead::kFailed : LineRead::kTooLong;
  }
  if (got == 0)  // nothing taken: the end, or a stream that failed otherwise
    return in.eof() ? LineRead::kEnd : LineRead::kFailed;
  // The line feed counts in gcount where one ended the line.
  *length = static_cast<size_t>(in.eof() ? got : got - 1);
  if (in.eof())
    in.clear(std::ios::eofbit);  // the last line, without a line feed
  return LineRead::kLine;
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
  Output output(out);
  if (format == HistoryFormat::kTable)
    PrintTableHeader(output);
  else if (format == HistoryFormat::kCsv)
    PrintCsvHeader(output);
  HistoryCounts counts;
  const auto skip = [&counts](size_t number) {
    if (counts.skipped++ == 0)
      counts.firstSkipped = number;
  };
  // Not cleared: only what a line fills is touched.
  const std::unique_ptr<char[]> buffer(new char[kMaxHistoryLineBytes + 1]);
  std::string line;
  while (output.Error() == 0) {
    size_t length = 0;
    const LineRead read = ReadLine(in, buffer.get(), &length);
    if (read == LineRead::kEnd)
      break;
    if (read == LineRead::kFailed) {
      counts.readFailed = true;
      counts.readError = errno;  // as the failed read left it
      break;
    }
    const size_t number = ++counts.lines;
    if (read == LineRead::kTooLong) {
      if (counts.tooLong++ == 0)
        counts.firstTooLong = number;
      continue;
    }
    line.assign(buffer.get(), length);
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
      PrintTableRow(record, output);
    else if (format == HistoryFormat::kCsv)
      PrintCsvRow(record, output);
    else
      output.Line(line, "\n");
  }
  output.Flush();
  counts.writeError = output.Error();
  return counts;
}
