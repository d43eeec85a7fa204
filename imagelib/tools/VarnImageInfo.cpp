// Loads the library's images through its exports and prints, for each, what the updater would
// program: lines, data records, start address, length and CRC of the flash image.
//
//   VarnImageInfo                  all images (indices 0, 1, 2)
//   VarnImageInfo <index>          one image
//   VarnImageInfo <vid> <pid> <mi> the image for a tablet's normal-mode identity (0x... allowed)
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hex/HexManager.h"
#include "imagelib/VarnBootLoaderSrc.h"

namespace {
constexpr char kUsage[] =
    "Usage: VarnImageInfo [INDEX | VID PID INTERFACE]\n"
    "Prints what the updater would program from the firmware image library: for each image\n"
    "its lines, data records, start address, length and CRC of the flash image.\n"
    "\n"
    "  (no argument)        all images (indices 0, 1, 2)\n"
    "  INDEX                one image\n"
    "  VID PID INTERFACE    the image for a tablet's normal-mode identity (decimal, 0x hex)\n"
    "  -h, --help           this text\n"
    "\n"
    "Exit status: 0 every image printed can be checked, 1 an image is missing or cannot be\n"
    "checked, 2 unusable arguments.\n";

int CountDataRecords(const HexLineList& lines) {
  int count = 0;
  for (const std::string& line : lines) {
    // ":LLAAAATT...": the record type is the fourth byte.
    if (line.size() > 9 && line[0] == ':' && line[7] == '0' && line[8] == '0') {
      ++count;
    }
  }
  return count;
}

bool ParseNumber(const char* text, long base, int* value) {
  char* end = nullptr;
  const long number = std::strtol(text, &end, base);
  if (end == text || *end != '\0' || number < -0x7FFFFFFFL || number > 0x7FFFFFFFL) {
    std::fprintf(stderr, "not a number: %s\n%s", text, kUsage);
    return false;
  }
  *value = static_cast<int>(number);
  return true;
}

bool PrintImage(int index) {
  CHexManager hex;
  const int result = Vbl_GetAsciiData(index, &hex.m_hexLines);
  if (result != 1) {
    std::printf("image %d: not loaded (result %d)\n", index, result);
    return false;
  }
  uint32_t start = 0;
  uint32_t length = 0;
  uint16_t crc = 0;
  const bool verified = hex.VerifyFlash(&start, &length, &crc);
  std::printf("image %d: %zu lines, %d data records, start 0x%08" PRIX32 ", length %" PRIu32
              " bytes, CRC 0x%04X%s\n",
              index, hex.m_hexLines.size(), CountDataRecords(hex.m_hexLines), start, length,
              static_cast<unsigned>(crc), verified ? "" : " (image cannot be checked)");
  return verified;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2) {
    int index = 0;
    if (!ParseNumber(argv[1], 10, &index)) {
      return 2;
    }
    return PrintImage(index) ? 0 : 1;
  }
  if (argc == 4) {
    int vid = 0;
    int pid = 0;
    int mi = 0;
    if (!ParseNumber(argv[1], 0, &vid) || !ParseNumber(argv[2], 0, &pid) ||
        !ParseNumber(argv[3], 0, &mi)) {
      return 2;
    }
    const int index = Vbl_SetTabletType(vid, pid, mi, 0);
    if (index < 0) {
      std::printf("no image for %04X:%04X interface %d\n", static_cast<unsigned>(vid),
                  static_cast<unsigned>(pid), mi);
      return 1;
    }
    return PrintImage(index) ? 0 : 1;
  }
  if (argc != 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  bool allVerified = true;
  for (int index = 0; index < 3; ++index) {
    allVerified = PrintImage(index) && allVerified;
  }
  return allVerified ? 0 : 1;
}
