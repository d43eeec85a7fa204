/*
 * Loads an image in steps, each of which can end the load: a bounded read, a test for emptiness,
 * and the record check that fills the line list. Each failure puts the path before its reason in
 * the error text. The raw text is handed over only once every step has passed.
 */
#include "hex/ImageFile.h"

#include <utility>

#include "base/BoundedFileRead.h"
#include "hex/HexFileCheck.h"

namespace {
std::string ReadFaultText(FileReadFault fault, const std::string& systemText) {
  switch (fault) {
    case FileReadFault::kNone:
      break;
    case FileReadFault::kCannotOpen:
    case FileReadFault::kReadFailed:
      return "cannot be read: " + systemText;
    case FileReadFault::kDirectory:
      return "is a directory, not an image file";
    case FileReadFault::kPipe:
      return "is a pipe, not an image file";
    case FileReadFault::kDevice:
      return "is a device, not an image file";
    case FileReadFault::kNotRegularFile:
      return "is not a regular file, not an image file";
    case FileReadFault::kTooLarge:
      return "is larger than " + std::to_string(kMaxImageFileBytes / (1024 * 1024)) +
             " MB, not an image file";
  }
  return std::string();
}
}  // namespace

bool LoadImageFile(const std::string& path, HexLineList* lines, std::string* error,
                   std::string* fileText) {
  // Emptied before the read, so a file that cannot be read leaves no lines of an earlier load.
  lines->clear();
  std::string text;
  std::string systemText;
  const FileReadFault fault = ReadBoundedFile(path, kMaxImageFileBytes, &text, &systemText);
  if (fault != FileReadFault::kNone) {
    *error = path + ": " + ReadFaultText(fault, systemText);
    return false;
  }
  if (text.empty()) {
    *error = path + ": is empty, not an image file";
    return false;
  }
  HexFileProblem problem;
  if (!CheckHexFile(text, lines, &problem)) {
    *error = path + ": line " + std::to_string(problem.line) + ": " + problem.reason;
    return false;
  }
  // Moved last, because the check above still reads it; on failure *fileText keeps what it held.
  if (fileText != nullptr)
    *fileText = std::move(text);
  return true;
}
