#include "app/config/ProductRowCheck.h"

#include <cctype>
#include <cstdint>

#include "app/config/ProductConfig.h"
#include "app/config/Profile.h"
#include "app/config/ProfileText.h"

namespace {
constexpr int kFieldCount = 6;
// Told when a key is absent; no row holds it (a value never holds a control character).
constexpr char kAbsent[] = "\x01";
// More faults than this are summed up in one line.
constexpr size_t kMaxFaultLines = 20;

const char* const kFieldNames[kFieldCount] = {
    "normal-mode vendor ID", "normal-mode product ID", "normal-mode interface",
    "bootloader vendor ID",  "bootloader product ID",  "bootloader interface",
};

std::vector<std::string> SplitFields(const std::string& value) {
  std::vector<std::string> fields;
  size_t begin = 0;
  for (;;) {
    const size_t comma = value.find(',', begin);
    fields.push_back(value.substr(begin, comma == std::string::npos ? comma : comma - begin));
    if (comma == std::string::npos)
      return fields;
    begin = comma + 1;
  }
}

bool AllDigits(const std::string& text, size_t begin, int base) {
  if (begin >= text.size())
    return false;
  for (size_t i = begin; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool digit =
        base == 16 ? std::isxdigit(c) != 0 : (c >= '0' && c < '0' + static_cast<unsigned>(base));
    if (!digit)
      return false;
  }
  return true;
}

// Why the trimmed field is not a whole number in the reader's syntax (sign, then 0x and hex
// digits, a leading 0 and octal digits, or decimal digits); empty when it is one.
std::string NumberFault(const std::string& text) {
  if (text.empty())
    return "is empty";
  const size_t start = text[0] == '+' || text[0] == '-' ? 1 : 0;
  bool whole = false;
  if (text.compare(start, 2, "0x") == 0 || text.compare(start, 2, "0X") == 0) {
    whole = AllDigits(text, start + 2, 16);
  } else if (text.compare(start, 1, "0") == 0) {
    whole = text.size() == start + 1 || AllDigits(text, start + 1, 8);
    if (!whole && AllDigits(text, start + 1, 10))
      return "'" + text + "' is not a number (a leading 0 means octal)";
  } else {
    whole = AllDigits(text, start, 10);
  }
  return whole ? std::string() : "'" + text + "' is not a number";
}

// Why the value does not fit the field; empty when it does.
std::string RangeFault(int field, const std::string& text, int32_t value) {
  const bool interface = field == 2 || field == 5;
  if (interface) {
    // USB interface numbers are 0..255; a negative number means any interface.
    if (value > 255)
      return "'" + text + "' is no interface number (write -1 for any interface)";
  } else if (value < 0 || value > 0xFFFF) {
    return "'" + text + "' is not a 16-bit USB ID";
  }
  return std::string();
}

// The faults of one row's value (not empty), each without the row's name.
std::vector<std::string> RowFaults(const std::string& value) {
  std::vector<std::string> fields = SplitFields(value);
  // Blank text after a sixth comma says nothing (the reader ignores it).
  while (fields.size() > kFieldCount && profile::Trim(fields.back()).empty())
    fields.pop_back();
  if (fields.size() != kFieldCount) {
    return {"has " + std::to_string(fields.size()) +
            " fields; six are needed (normal-mode vendor ID, product ID, interface, then the "
            "bootloader's)"};
  }
  std::vector<std::string> faults;
  int32_t values[kFieldCount] = {};
  for (int i = 0; i < kFieldCount; ++i) {
    const std::string text = profile::Trim(fields[static_cast<size_t>(i)]);
    values[i] = ParseProfileNumber(text);
    std::string fault = NumberFault(text);
    if (fault.empty())
      fault = RangeFault(i, text, values[i]);
    if (!fault.empty()) {
      faults.push_back("field " + std::to_string(i + 1) + " (" + kFieldNames[i] + ") " + fault);
    }
  }
  if (!faults.empty())
    return faults;
  if (values[0] == 0 && values[1] == 0)
    faults.push_back("fields 1 and 2 name no normal-mode identity (0000:0000)");
  if (values[3] == 0 && values[4] == 0)
    faults.push_back("fields 4 and 5 name no bootloader identity (0000:0000)");
  return faults;
}
}  // namespace

std::vector<std::string> ProductTableFaults(const std::string& path) {
  if (path.empty() || !profile::FileExists(path))
    return {};
  std::string why;
  if (!profile::CanRead(path, &why))
    return {"config.ini cannot be read: " + path + ": " + why};
  const int count = profile::ReadInt("Products", "ListNum", 0, path);
  if (count <= 0 || count > kMaxProductCount)
    return {};
  const std::string prefix = "config.ini ill-formed: " + path + " ";
  std::vector<std::string> lines;
  size_t more = 0;
  const auto add = [&](const std::string& line) {
    if (lines.size() < kMaxFaultLines)
      lines.push_back(prefix + line);
    else
      ++more;
  };
  for (int k = 1; k <= count; ++k) {
    const std::string key = std::to_string(k);
    const std::string value = profile::ReadString("Products", key, kAbsent, path);
    if (value == kAbsent) {
      add("ListNum is " + std::to_string(count) + " but there is no row " + key + " (key " + key +
          "= in section [Products])");
      continue;
    }
    if (profile::Trim(value).empty()) {
      add("row " + key + " is empty");
      continue;
    }
    for (const std::string& fault : RowFaults(value))
      add("row " + key + " (" + key + "=" + value + "): " + fault);
  }
  if (more > 0)
    lines.push_back(prefix + "and " + std::to_string(more) + " more faults");
  return lines;
}
