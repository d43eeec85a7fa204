/*
 * Checks an image file without a tablet and describes it on stdout. RunImageCheck loads the lines,
 * has them summarized once and passes the summary to one printer, text or JSON, so both describe
 * the same result. A file that does not load is reported through the event class of the chosen
 * format and ends with kNoImage.
 */
#include "app/cli/ImageCheck.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/ExitStatus.h"
#include "app/cli/JsonEvents.h"
#include "app/cli/TextEvents.h"
#include "hex/ImageFile.h"
#include "hex/ImageSummary.h"

namespace {
std::string LowerHex(uint32_t value, int digits) {
  // The digits are a minimum width: 0x1a2b with 8 gives 00001a2b. No value needs more than eight,
  // which the buffer holds with room to spare.
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, static_cast<unsigned>(value));
  return text;
}

void PrintText(const std::string& path, const ImageSummary& summary) {
  std::string text = path + ": " + LinesText(summary) + "\n";
  text += "data in the program flash: " + DataText(summary.inFlash) + "\n";
  text += "checksum: " + RangeText(summary) + "\n";
  for (const std::string& leftOut : LeftOutTexts(summary))
    text += leftOut + "\n";
  std::fputs(text.c_str(), stdout);
}

void PrintJson(const std::string& path, const ImageSummary& summary) {
  std::string leftOut;
  for (const std::string& sentence : LeftOutTexts(summary))
    leftOut += (leftOut.empty() ? "" : "; ") + sentence;
  // The end is inclusive: start 0x1000 and length 0x200 give 0x11ff. With length zero the
  // subtraction would land before the start, so the end is the start itself.
  const uint32_t end = summary.length == 0 ? summary.start : summary.start + summary.length - 1;
  std::string object = "{\"event\":\"image\",\"file\":" + JsonString(path) +
                       ",\"lines\":" + std::to_string(summary.lines) +
                       ",\"data_records\":" + std::to_string(summary.dataRecords) +
                       ",\"start\":\"" + LowerHex(summary.start, 8) + "\",\"end\":\"" +
                       LowerHex(end, 8) + "\",\"length\":" + std::to_string(summary.length) +
                       ",\"crc\":\"" + LowerHex(summary.crc, 4) +
                       "\",\"boot_flash_records\":" + std::to_string(summary.bootFlash.records);
  // The field is absent when nothing was left out, so a reader of the JSON cannot count on it.
  if (!leftOut.empty())
    object += ",\"left_out\":" + JsonString(leftOut);
  object += "}\n";
  std::fputs(object.c_str(), stdout);
}
}  // namespace

int RunImageCheck(const FrontEndOptions& options) {
  const std::string& path = options.run.checkImage;
  HexLineList lines;
  std::string error;
  if (!LoadImageFile(path, &lines, &error)) {
    if (options.run.json)
      JsonEvents(options.quiet, false).Error("", error);
    else
      TextEvents(options.quiet, false).Error("", error);
    return exitstatus::kNoImage;
  }
  const ImageSummary summary = SummarizeImage(lines);
  if (options.run.json)
    PrintJson(path, summary);
  else
    PrintText(path, summary);
  std::fflush(stdout);
  return exitstatus::kSuccess;
}
