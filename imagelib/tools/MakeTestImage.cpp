// Writes one of the library's synthetic firmware images as Intel HEX text with CR LF line ends:
// program data at 0x1D000000 (seen by the tablet as 0x9D000000) through extended linear address
// records, a few records in boot flash at 0x1FC00000, and an end-of-file record. The contents
// follow from the image's resource ID alone, so every run gives the same bytes. Like a real
// firmware, each image carries its USB device descriptor, whose bcdDevice is the release the
// tablet reports once the image runs.
//
//   MakeTestImage <resource id> <output file>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct ImageShape {
  int resourceId;
  unsigned recordBytes;  // data bytes per record, at most 32
  size_t textSize;       // bytes of text to aim at before the boot-flash tail
  uint16_t productId;    // the normal-mode identity in the image's device descriptor
  uint16_t release;      // its bcdDevice
};

constexpr uint16_t kVendorId = 0x1A2B;
// Where the device descriptor sits in program flash (not on a record boundary).
constexpr uint32_t kDescriptorAddress = 0x1D000210u;

// Every image differs in seed, record size and length, so tests can tell them apart.
constexpr ImageShape kShapes[] = {
    {103, 32, 214000, 0x3C01, 0x0101},
    {105, 16, 206000, 0x3C02, 0x0100},
    {108, 28, 221000, 0x3C01, 0x0101},
    {110, 32, 226000, 0x3C02, 0x0101},
};

class Xorshift32 {
 public:
  explicit Xorshift32(uint32_t seed) : m_state(seed ? seed : 1u) {}
  uint8_t NextByte() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return static_cast<uint8_t>(m_state >> 24);
  }

 private:
  uint32_t m_state;
};

void AppendRecord(std::string& text, uint8_t type, uint16_t offset,
                  const std::vector<uint8_t>& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()),
                                static_cast<uint8_t>(offset >> 8),
                                static_cast<uint8_t>(offset & 0xFF), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : bytes) {
    sum = static_cast<uint8_t>(sum + b);
  }
  bytes.push_back(static_cast<uint8_t>(0x100 - sum));
  text += ':';
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  text += "\r\n";
}

void AppendLinearBase(std::string& text, uint16_t upper) {
  AppendRecord(text, 4, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
}

std::vector<uint8_t> RandomBytes(Xorshift32& random, unsigned count) {
  std::vector<uint8_t> data(count);
  for (uint8_t& b : data) {
    b = random.NextByte();
  }
  return data;
}

std::vector<uint8_t> DeviceDescriptor(const ImageShape& shape) {
  return {18,
          0x01,
          0x00,
          0x02,
          0x00,
          0x00,
          0x00,
          64,
          static_cast<uint8_t>(kVendorId & 0xFF),
          static_cast<uint8_t>(kVendorId >> 8),
          static_cast<uint8_t>(shape.productId & 0xFF),
          static_cast<uint8_t>(shape.productId >> 8),
          static_cast<uint8_t>(shape.release & 0xFF),
          static_cast<uint8_t>(shape.release >> 8),
          1,
          2,
          3,
          1};
}

// Puts the bytes of `descriptor` that fall into [address, address + data.size()) into `data`.
void Overlay(uint32_t address, std::vector<uint8_t>& data, const std::vector<uint8_t>& descriptor) {
  for (size_t i = 0; i < data.size(); ++i) {
    const uint32_t at = address + static_cast<uint32_t>(i);
    if (at >= kDescriptorAddress && at - kDescriptorAddress < descriptor.size())
      data[i] = descriptor[at - kDescriptorAddress];
  }
}

std::string MakeImage(const ImageShape& shape) {
  const std::vector<uint8_t> descriptor = DeviceDescriptor(shape);
  Xorshift32 random(0x9E3779B9u * static_cast<uint32_t>(shape.resourceId));
  std::string text;
  // Program flash: contiguous data from 0x1D000000, a new linear base at every 64 KB.
  uint32_t address = 0x1D000000u;
  AppendLinearBase(text, static_cast<uint16_t>(address >> 16));
  while (text.size() < shape.textSize) {
    const uint32_t next = address + shape.recordBytes;
    // Records never straddle a 64 KB boundary: the last one before it is cut short.
    const uint32_t boundary = (address & 0xFFFF0000u) + 0x10000u;
    const unsigned count = next > boundary ? boundary - address : shape.recordBytes;
    std::vector<uint8_t> data = RandomBytes(random, count);
    Overlay(address, data, descriptor);
    AppendRecord(text, 0, static_cast<uint16_t>(address & 0xFFFF), data);
    address += count;
    if ((address & 0xFFFF) == 0) {
      AppendLinearBase(text, static_cast<uint16_t>(address >> 16));
    }
  }
  // Boot flash: start-up code at 0x1FC00000 and the configuration words at 0x1FC02FF0.
  AppendLinearBase(text, 0x1FC0);
  for (uint16_t offset = 0; offset < 0x40; offset += 16) {
    AppendRecord(text, 0, offset, RandomBytes(random, 16));
  }
  AppendRecord(text, 0, 0x2FF0, RandomBytes(random, 16));
  AppendRecord(text, 1, 0, {});
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: MakeTestImage <resource id> <output file>\n");
    return 2;
  }
  const int id = std::atoi(argv[1]);
  for (const ImageShape& shape : kShapes) {
    if (shape.resourceId != id) {
      continue;
    }
    const std::string text = MakeImage(shape);
    FILE* file = std::fopen(argv[2], "wb");
    if (file == nullptr) {
      std::perror(argv[2]);
      return 1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
      std::fprintf(stderr, "%s: write failed\n", argv[2]);
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "no image with resource id %d\n", id);
  return 2;
}
