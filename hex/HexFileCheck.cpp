#include "hex/HexFileCheck.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "hex/DataOverlap.h"
#include "hex/FlashModel.h"
#include "hex/HexText.h"

namespace {
// The walk reads a record into a 256-byte buffer: header and checksum leave 251 data bytes.
constexpr size_t kMaxDataBytes = flash::kRecordBufferSize - 5;

std::string Hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

// An address as the file gives it and, where the address mark changes it, where the updater
// places it.
std::string AddressText(uint64_t fileAddress, uint64_t placed) {
  if (fileAddress == placed)
    return Hex(placed, 8);
  return Hex(fileAddress, 8) + " (placed at " + Hex(placed, 8) + ")";
}

// The flash an image file may give data to, as placed: the program flash and the boot flash.
struct FlashSpan {
  uint32_t first;
  uint32_t size;
  bool Holds(uint64_t address, uint64_t count) const {
    return address >= first && address + count <= uint64_t{first} + size;
  }
  std::string Text() const { return Hex(first, 8) + " to " + Hex(uint64_t{first} + size - 1, 8); }
};
constexpr FlashSpan kProgramFlash{flash::kImageBase, flash::kImageSize};
constexpr FlashSpan kBootFlash{flash::kBootFlashBoundary, flash::kBootFlashSize};

// Why a data record at or above the boot-flash boundary (placed) is refused; empty when it lies
// in the boot flash. Above it lie the uncached aliases of both flashes (a second address for
// bytes the file may already give) and addresses of no flash at all.
std::string BeyondTheBoundaryProblem(uint32_t fileAddress, uint32_t address, uint8_t count) {
  if (kBootFlash.Holds(address, count))
    return std::string();
  std::string text = "data at " + AddressText(fileAddress, address) +
                     " outside the program flash (" + kProgramFlash.Text() +
                     ") and the boot flash (" + kBootFlash.Text() + ")";
  if (address >= flash::kUncachedAlias) {
    const uint32_t cached = address - flash::kUncachedAlias;
    if (kProgramFlash.Holds(cached, 1) || kBootFlash.Holds(cached, 1))
      text += ": the uncached alias of " + Hex(cached, 8);
  }
  return text;
}

// The checks of one record line (its end already taken off). Empty: the line is a record.
std::string LineProblem(const std::string& line, std::vector<uint8_t>* bytes) {
  if (line.empty())
    return "empty line";
  if (line[0] != ':')
    return "does not start with ':'";
  if (line.find('\r') != std::string::npos)
    return "carriage return (CR) without a line feed inside the line: line ends must be LF or "
           "CR LF";
  if (line.size() + 1 > flash::kMaxLineLength)
    return "longer than " + std::to_string(flash::kMaxLineLength - 1) + " characters";
  for (size_t i = 1; i < line.size(); ++i) {
    if (HexDigitValue(line[i]) < 0)
      return "character " + std::to_string(i + 1) + " is not a hexadecimal digit";
  }
  const size_t digits = line.size() - 1;
  if (digits < 10)
    return "too short for a record (" + std::to_string(digits) + " of at least 10 digits)";
  if (digits % 2 != 0)
    return "odd number of hexadecimal digits";
  bytes->assign(digits / 2, 0);
  HexTextToBytes(line.c_str() + 1, bytes->data(), bytes->size());
  const size_t count = (*bytes)[0];
  if (count + 5 != bytes->size()) {
    return "byte count " + std::to_string(count) + " but " + std::to_string(bytes->size() - 5) +
           " data bytes";
  }
  uint8_t sum = 0;
  for (size_t i = 0; i + 1 < bytes->size(); ++i)
    sum = static_cast<uint8_t>(sum + (*bytes)[i]);
  const uint8_t expected = static_cast<uint8_t>(0x100 - sum);
  if (bytes->back() != expected) {
    return "checksum " + Hex(bytes->back(), 2) + ", expected " + Hex(expected, 2);
  }
  if (count > kMaxDataBytes)
    return "more than " + std::to_string(kMaxDataBytes) + " data bytes in one record";
  return std::string();
}

// Splits at LF, taking off a CR before it. A last line without LF counts as a line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}
}  // namespace

bool CheckHexFile(const std::string& text, HexLineList* lines, HexFileProblem* problem) {
  lines->clear();
  HexFileProblem found;
  const auto fail = [&](size_t line, std::string reason) {
    found.line = line;
    found.reason = std::move(reason);
    if (problem != nullptr)
      *problem = found;
    lines->clear();
    return false;
  };
  if (text.empty())
    return fail(1, "the file is empty: no records");
  // What an editor may put first: told by name, not as a first character that is not ':'.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
    return fail(1, "starts with a UTF-8 byte-order mark (EF BB BF): save the file without it");
  if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0)
    return fail(1, "is UTF-16 text (it starts with a byte-order mark): save it as ASCII");
  const std::vector<std::string> raw = SplitLines(text);

  uint32_t segmentBase = 0;
  uint32_t linearBase = 0;
  bool endSeen = false;
  bool dataInFlash = false;
  // The line of a start-address record with no extended-address record after it yet, and its
  // type; 0: none. A data record there would be placed at base 0 by the walk.
  size_t startLine = 0;
  uint8_t startType = 0;
  std::vector<uint8_t> bytes;
  DataOverlap overlap;  // every data record, for the check that one address has one value
  for (size_t i = 0; i < raw.size(); ++i) {
    const size_t number = i + 1;
    if (endSeen) {
      if (raw[i].empty())
        continue;  // blank lines at the end of the file
      return fail(number, "a line after the end-of-file record");
    }
    const std::string reason = LineProblem(raw[i], &bytes);
    if (!reason.empty())
      return fail(number, reason);
    const uint8_t count = bytes[0];
    const uint16_t offset = static_cast<uint16_t>((bytes[1] << 8) | bytes[2]);
    const uint8_t type = bytes[3];
    switch (type) {
      case flash::kDataRecord: {
        if (startLine != 0) {
          return fail(startLine, "start-address record (type " + Hex(startType, 2) +
                                     ") before the data record on line " + std::to_string(number) +
                                     " with no extended-address record between: it would "
                                     "clear the address base of that data");
        }
        const uint32_t fileAddress = offset + segmentBase + linearBase;
        const uint32_t address = fileAddress | flash::kAddressMark;
        if (address < flash::kBootFlashBoundary) {
          if (!kProgramFlash.Holds(address, count)) {
            return fail(number, "data at " + AddressText(fileAddress, address) +
                                    " outside the program flash (" + kProgramFlash.Text() + ")");
          }
          dataInFlash = true;
        } else if (const std::string beyond = BeyondTheBoundaryProblem(fileAddress, address, count);
                   !beyond.empty()) {
          return fail(number, beyond);
        }
        overlap.Add(number, fileAddress, address, bytes.data() + 4, count);
        break;
      }
      case flash::kEndOfFileRecord:
        if (count != 0)
          return fail(number, "end-of-file record with data");
        endSeen = true;
        break;
      case flash::kExtendedSegmentRecord:
      case flash::kExtendedLinearRecord: {
        if (count != 2)
          return fail(number,
                      "extended address record needs 2 data bytes, has " + std::to_string(count));
        const uint32_t value = static_cast<uint32_t>((bytes[4] << 8) | bytes[5]);
        startLine = 0;
        if (type == flash::kExtendedLinearRecord) {
          linearBase = value << 16;
          segmentBase = 0;
        } else {
          segmentBase = value * flash::kSegmentScale;
          linearBase = 0;
        }
        break;
      }
      case flash::kStartSegmentRecord:
      case flash::kStartLinearRecord:
        if (count != 4)
          return fail(number,
                      "start-address record needs 4 data bytes, has " + std::to_string(count));
        startLine = number;
        startType = type;
        continue;  // holds no data for the flash: not handed on
      default:
        return fail(number, "record type " + Hex(type, 2) +
                                " is not one the updater programs (00, 01, 02, 04; 03 and 05 "
                                "where they move no data)");
    }
    lines->push_back(raw[i] + "\n");
  }
  const size_t last = raw.empty() ? 1 : raw.size();
  if (!endSeen)
    return fail(last, "no end-of-file record");
  if (!dataInFlash)
    return fail(last, "no data record inside the program flash");
  // The walk paints the later of two records over the earlier, and the tablet's flash, which
  // is written once after the erase, may keep either or neither: two values for one address
  // cannot be verified.
  DataConflict conflict;
  if (overlap.FindConflict(&conflict)) {
    return fail(conflict.line, "data at " + AddressText(conflict.fileAddress, conflict.address) +
                                   " is " + Hex(conflict.value, 2) + " here but " +
                                   Hex(conflict.otherValue, 2) + " on line " +
                                   std::to_string(conflict.otherLine));
  }
  return true;
}
