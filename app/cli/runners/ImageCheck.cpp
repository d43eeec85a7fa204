/*
 * Checks an image file without any tablet: the file is loaded, summed up and reported as text or
 * as one JSON line. The report is built whole before it is written, so nothing reaches standard
 * output until the summary is complete. A refused file is told through the same event classes that
 * the update runs use.
 */
#include "app/cli/runners/ImageCheck.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/cli/ExitStatus.h"
#include "app/cli/render/JsonEvents.h"
#include "app/cli/render/JsonText.h"
#include "app/cli/render/LabelledText.h"
#include "app/cli/render/OutputWrite.h"
#include "base/Sha256.h"
#include "hex/ImageFile.h"
#include "hex/ImageSummary.h"

namespace {
// `digits` is the least width, filled with zeros: 0x1a2b with 8 digits gives "00001a2b". A 32-bit
// value needs at most 8 digits, so the buffer is ample for the widths used here.
std::string LowerHex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, static_cast<unsigned>(value));
  return text;
}

std::string TextReport(const std::string& path, const ImageSummary& summary,
                       const std::string& sha256) {
  std::string text = path + ": " + LinesText(summary) + "\n";
  text += "data in the program flash: " + DataText(summary.inFlash) + "\n";
  text += "checksum: " + RangeText(summary) + "\n";
  for (const std::string& leftOut : LeftOutTexts(summary))
    text += leftOut + "\n";
  if (!sha256.empty())
    text += "SHA-256: " + sha256 + "\n";
  return text;
}

std::string JsonReport(const std::string& path, const ImageSummary& summary,
                       const std::string& sha256) {
  std::string leftOut;
  // The sentences become one field, joined by "; " with no separator before the first.
  for (const std::string& sentence : LeftOutTexts(summary))
    leftOut += (leftOut.empty() ? "" : "; ") + sentence;
  // The end is inclusive: start 0x1000 with length 0x200 ends at 0x11ff. With length 0 the end
  // equals the start, as it does with length 1, so a reader must use "length" to tell them apart.
  const uint32_t end = summary.length == 0 ? summary.start : summary.start + summary.length - 1;
  // The ordered type keeps the fields in the order they are added here.
  nlohmann::ordered_json object;
  object["event"] = "image";
  object["file"] = path;
  object["lines"] = summary.lines;
  object["data_records"] = summary.dataRecords;
  object["start"] = LowerHex(summary.start, 8);
  object["end"] = LowerHex(end, 8);
  object["length"] = summary.length;
  object["crc"] = LowerHex(summary.crc, 4);
  object["boot_flash_records"] = summary.bootFlash.records;
  if (!leftOut.empty())
    object["left_out"] = leftOut;
  if (!sha256.empty())
    object["sha256"] = sha256;
  return JsonText(object) + "\n";
}
}  // namespace

int RunImageCheck(const FrontEndOptions& options) {
  const std::string& path = options.run.checkImage;
  HexLineList lines;
  std::string error;
  std::string fileText;
  if (!LoadImageFile(path, &lines, &error, &fileText)) {
    if (options.run.json)
      JsonEvents(options.quiet, false).Error("", error);
    else
      LabelledText(options.quiet, false).Error("", error);
    return exitstatus::kNoImage;
  }
  const ImageSummary summary = SummarizeImage(lines);
  std::string sha256;
  // The hash is extra information: if it cannot be computed, the report leaves it out and the
  // check still succeeds.
  if (!Sha256Hex(fileText, &sha256, &error))
    sha256.clear();
  const std::string report =
      options.run.json ? JsonReport(path, summary, sha256) : TextReport(path, summary, sha256);
  if (const int error = WriteAndFlush(stdout, report);
      error != 0 && !ReaderWentAway(stdout, error)) {
    std::fprintf(stderr, "VarnBootLoaderCli: standard output could not be written: %s\n",
                 std::strerror(error));
    return exitstatus::kIoError;
  }
  return exitstatus::kSuccess;
}
