#include "app/cli/ImageFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "hex/HexFileCheck.h"

namespace {
// Far above any program flash image in HEX text (5 MB of data is about 14 MB of text).
constexpr std::streamoff kMaxFileBytes = 64ll * 1024 * 1024;
}  // namespace

bool LoadImageFile(const std::string& path, HexLineList* lines, std::string* error) {
  lines->clear();
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);  // paths are UTF-8
  if (!file) {
    *error = path + ": cannot be read";
    return false;
  }
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  file.seekg(0, std::ios::beg);
  if (size < 0 || size > kMaxFileBytes) {
    *error = path + ": not an image file (larger than 64 MB or not a regular file)";
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (!file && !file.eof()) {
    *error = path + ": cannot be read";
    return false;
  }
  HexFileProblem problem;
  if (!CheckHexFile(text.str(), lines, &problem)) {
    *error = path + ": line " + std::to_string(problem.line) + ": " + problem.reason;
    return false;
  }
  return true;
}
