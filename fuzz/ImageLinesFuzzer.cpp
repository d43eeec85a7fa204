// The text of a restored image: the line splitter and the scramble round trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "imagelib/ScrambleBytes.h"
#include "imagelib/SplitHexLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto length = static_cast<uint32_t>(size);

  // Scrambling twice gives the input back, byte for byte and length for length.
  unsigned char* stored = nullptr;
  uint32_t storedLength = 0;
  FUZZ_CHECK(ScrambleBytes(data, length, &stored, &storedLength));
  FUZZ_CHECK(storedLength == length);
  unsigned char* restored = nullptr;
  uint32_t restoredLength = 0;
  FUZZ_CHECK(ScrambleBytes(stored, storedLength, &restored, &restoredLength));
  FUZZ_CHECK(restoredLength == length);
  FUZZ_CHECK(size == 0 || std::memcmp(restored, data, size) == 0);
  std::free(stored);
  std::free(restored);

  // The lines, each given its CR LF back, are the text up to its first NUL and last CR LF.
  HexLineList lines = {"kept\n"};
  FUZZ_CHECK(SplitHexLines(data, length, &lines));
  FUZZ_CHECK(lines.front() == "kept\n");
  const std::string whole(reinterpret_cast<const char*>(data), size);
  const std::string text = whole.substr(0, whole.find('\0'));
  const size_t lastCrLf = text.rfind("\r\n");
  const std::string covered = lastCrLf == std::string::npos ? "" : text.substr(0, lastCrLf + 2);
  std::string joined;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    FUZZ_CHECK(!line.empty() && line.back() == '\n');
    const std::string content = line.substr(0, line.size() - 1);
    FUZZ_CHECK(content.find("\r\n") == std::string::npos);
    FUZZ_CHECK(content.find('\0') == std::string::npos);
    joined += content + "\r\n";
  }
  FUZZ_CHECK(joined == covered);
  FUZZ_CHECK(!SplitHexLines(nullptr, length, &lines));
  return 0;
}
