// Loads the library's images through its exports, or reads an Intel HEX file as the console
// program's --check-image does, and prints what the updater would program from it: its lines
// and data records, the flash range and its CRC-16, the data the checksum leaves out, and the
// release its firmware reports (from the device descriptor it carries).
//
//   VarnImageInfo                  all images (indices 0, 1, 2)
//   VarnImageInfo <index>          one image
//   VarnImageInfo <vid> <pid> <mi> the image for a tablet's normal-mode identity (0x... allowed)
//   VarnImageInfo <file>           an image file (any argument that is not a number)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hex/ImageFile.h"
#include "hex/ImageSummary.h"
#include "imagelib/DeviceDescriptor.h"
#include "imagelib/VarnBootLoaderSrc.h"

namespace {
constexpr char kUsage[] =
    "Usage: VarnImageInfo [INDEX | VID PID INTERFACE | FILE]\n"
    "Prints what the updater would program from an image of the firmware image library, or\n"
    "from an Intel HEX file: its lines (data records), the bytes of flash and their CRC-16,\n"
    "the data the checksum leaves out (boot flash), and the release its firmware reports\n"
    "(the bcdDevice of the USB device descriptor it carries).\n"
    "\n"
    "  (no argument)        all images (indices 0, 1, 2)\n"
    "  INDEX                one image\n"
    "  VID PID INTERFACE    the image for a tablet's normal-mode identity (decimal, 0x hex)\n"
    "  FILE                 an Intel HEX file, checked whole as VarnBootLoaderCli --image\n"
    "                       checks it (a file named like a number: ./NAME)\n"
    "  -h, --help           this text\n"
    "\n"
    "Exit status: 0 every image printed can be checked, 1 an image is missing, cannot be\n"
    "checked or its file is refused, 2 unusable arguments.\n";

// Whether `text` is a whole decimal number: an image index rather than a file.
bool IsNumber(const char* text) {
  char* end = nullptr;
  std::strtol(text, &end, 10);
  return end != text && *end == '\0';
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

bool PrintSummary(const std::string& name, const HexLineList& lines) {
  const ImageSummary summary = SummarizeImage(lines);
  std::printf("%s: %s, %s\n", name.c_str(), LinesText(summary).c_str(), RangeText(summary).c_str());
  for (const std::string& leftOut : LeftOutTexts(summary))
    std::printf("%s: %s\n", name.c_str(), leftOut.c_str());
  return summary.checkable;
}

std::string ReleaseLine(int release) {
  if (release <= 0)
    return "release unknown (no device descriptor)";
  char text[40];
  std::snprintf(text, sizeof text, "release %X.%02X", static_cast<unsigned>(release) >> 8,
                static_cast<unsigned>(release) & 0xFFu);
  return text;
}

bool PrintImage(int index) {
  HexLineList lines;
  const int result = Vbl_GetAsciiData(index, &lines);
  if (result != 1) {
    std::printf("image %d: not loaded (result %d)\n", index, result);
    return false;
  }
  const bool checkable = PrintSummary("image " + std::to_string(index), lines);
  std::printf("image %d: %s\n", index, ReleaseLine(Vbl_GetImageRelease(index)).c_str());
  return checkable;
}

bool PrintFile(const std::string& path) {
  HexLineList lines;
  std::string error;
  if (!LoadImageFile(path, &lines, &error)) {
    std::printf("%s\n", error.c_str());
    return false;
  }
  const bool checkable = PrintSummary(path, lines);
  std::string text;
  for (const std::string& line : lines)
    text += line;
  uint16_t release = 0;
  FindHexDescriptorRelease(text.data(), text.size(), 0, 0, &release);
  std::printf("%s: %s\n", path.c_str(), ReleaseLine(release).c_str());
  return checkable;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && !IsNumber(argv[1]))
    return PrintFile(argv[1]) ? 0 : 1;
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
