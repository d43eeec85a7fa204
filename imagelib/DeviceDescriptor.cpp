/*
 * Searches raw bytes or Intel HEX text for a USB device descriptor and gives its release field.
 * The HEX search collects the bytes of adjoining data records into a run, and passes the run to
 * the byte search when the address jumps or the text ends. Runs are searched in file order, so the
 * first match in the file wins, whatever its address. Lines that do not parse as records are
 * skipped.
 */
#include "imagelib/DeviceDescriptor.h"

#include <string>
#include <vector>

namespace {
// Reads up to d[17], so the caller must supply 18 bytes. Two-byte fields are little-endian: 00 02
// at d[2] gives 0x0200.
bool IsDeviceDescriptor(const uint8_t* d, uint16_t vendorId, uint16_t productId) {
  const unsigned bcdUsb = d[2] | (d[3] << 8);
  const unsigned packet = d[7];
  const unsigned vid = d[8] | (d[9] << 8);
  const unsigned pid = d[10] | (d[11] << 8);
  return d[0] == kDeviceDescriptorSize && d[1] == 0x01 && (bcdUsb == 0x0110 || bcdUsb == 0x0200) &&
         (packet == 8 || packet == 16 || packet == 32 || packet == 64) && d[17] >= 1 &&
         (vendorId == 0 || vid == vendorId) && (productId == 0 || pid == productId);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// One record's bytes (count, address, type, data, checksum) from the text after its ':'; false
// when it is not a whole, well-formed record.
bool RecordBytes(const char* text, size_t length, std::vector<uint8_t>* bytes) {
  bytes->clear();
  size_t i = 0;
  while (i + 1 < length) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0)
      break;
    bytes->push_back(static_cast<uint8_t>(high * 16 + low));
    i += 2;
  }
  // The five are count, two address bytes, type and checksum. The first test also keeps an empty
  // vector from being indexed.
  if (bytes->size() < 5 || bytes->size() != static_cast<size_t>((*bytes)[0]) + 5)
    return false;
  uint8_t sum = 0;
  for (const uint8_t b : *bytes)
    sum = static_cast<uint8_t>(sum + b);
  // The checksum byte brings the 8-bit sum to zero: 00 00 00 01 FF adds up to 0x100, which is 0 in
  // a byte.
  return sum == 0;
}
}  // namespace

bool FindDescriptorRelease(const uint8_t* bytes, size_t length, uint16_t vendorId,
                           uint16_t productId, uint16_t* release) {
  // Written as a sum because length - 18 would wrap for shorter input, such as an empty run.
  for (size_t i = 0; i + kDeviceDescriptorSize <= length; ++i) {
    if (bytes[i] == kDeviceDescriptorSize && IsDeviceDescriptor(bytes + i, vendorId, productId)) {
      *release = static_cast<uint16_t>(bytes[i + 12] | (bytes[i + 13] << 8));
      return true;
    }
  }
  return false;
}

bool FindHexDescriptorRelease(const char* text, size_t length, uint16_t vendorId,
                              uint16_t productId, uint16_t* release) {
  std::vector<uint8_t> run;  // the bytes of contiguous data records
  uint32_t runEnd = 0;       // the address after the run's last byte
  uint32_t base = 0;
  std::vector<uint8_t> record;
  const auto endRun = [&] {
    const bool found = FindDescriptorRelease(run.data(), run.size(), vendorId, productId, release);
    run.clear();
    return found;
  };
  size_t pos = 0;
  while (pos < length) {
    size_t end = pos;
    while (end < length && text[end] != '\n')
      ++end;
    if (text[pos] == ':' && RecordBytes(text + pos + 1, end - pos - 1, &record)) {
      const uint8_t count = record[0];
      const uint32_t offset = static_cast<uint32_t>(record[1] << 8 | record[2]);
      const uint8_t type = record[3];
      if (type == 0) {
        const uint32_t address = base + offset;
        // endRun is called only at a gap, and it clears the run even when nothing is found. After
        // a run ending at 0x1010, a record at 0x1010 joins it; one at 0x1020 starts a new run.
        if (!run.empty() && address != runEnd && endRun())
          return true;
        run.insert(run.end(), record.begin() + 4, record.begin() + 4 + count);
        runEnd = address + count;
      } else if ((type == 2 || type == 4) && count == 2) {
        const uint32_t value = static_cast<uint32_t>(record[4] << 8 | record[5]);
        // Type 4 gives the upper 16 address bits (1D00 becomes 1D000000), type 2 a segment counted
        // in 16-byte steps (1000 becomes 10000).
        base = type == 4 ? value << 16 : value << 4;
      } else if (type == 1) {
        break;
      }
    }
    pos = end + 1;
  }
  // No gap follows the last run, so it is searched here.
  return endRun();
}
