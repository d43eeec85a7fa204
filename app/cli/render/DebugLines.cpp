/*
 * Turns a debug trace into one console line: a known beginning is replaced by a fixed sentence,
 * and other traces keep their own text. The line is returned for the caller to print, or printed
 * here when a bar screen is given.
 */
#include "app/cli/render/DebugLines.h"

#include <cstdio>
#include <cstring>

#include "app/cli/render/BarScreen.h"
#include "app/cli/render/PrintableText.h"

namespace {
struct Readable {
  const char* start;  // the debug trace begins with this
  const char* line;   // what the console says
};
constexpr Readable kReadable[] = {
    {"CalculateFlashCRC", "READ_CRC answered: the tablet's checksum is compared with the image's"},
    {"End CHexManager::VerifyFlash", "checksum of the image's flash range computed"},
    {"CHexManager::VerifyFlash", "computing the checksum of the image's flash range"},
    {"ResetHexFilePointer", "back at the first record of the image"},
    {"=====", "a line of the image does not begin with ':'; its records end there"},
    {"CBootLink::StopLink: ", "the link thread has not left its loop yet; still waiting for it"},
};
}  // namespace

std::string VerboseLine(const char* debugText) {
  std::string line;
  for (const Readable& readable : kReadable) {
    // Only the beginning is compared, so whatever follows it in the trace is dropped from the
    // console line.
    if (std::strncmp(debugText, readable.start, std::strlen(readable.start)) == 0) {
      line = readable.line;
      break;
    }
  }
  if (line.empty()) {
    // Already a sentence of ours ("CBootLink: frame with command byte ... ignored"): its text,
    // without the class in front.
    line = debugText;
    if (line.rfind("CBootLink: ", 0) == 0)
      line.erase(0, std::strlen("CBootLink: "));
    // One line end is added below, so those of the trace go first.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
  }
  return "VarnBootLoaderCli: debug: " + PrintableText(line) + "\n";
}

std::string VerboseLineAroundBars(const char* debugText, void* screen) {
  std::string line = VerboseLine(debugText);
  // The cast checks nothing: screen must be null or point to a BarScreen.
  auto* bars = static_cast<BarScreen*>(screen);
  if (bars == nullptr)
    return line;
  bars->Print(stderr, line);
  return std::string();
}
