// The console program's README shows the start of image 0's SHA-256 in its example note: it
// must be the hash the program gives that image.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "app/cli/history/RunHistory.h"

namespace {
#ifdef VBL_SOURCE_DIR
TEST(ReadmeImageHash, TheExampleNoteShowsImage0sHash) {
  std::ifstream in(std::string(VBL_SOURCE_DIR) + "/app/cli/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  const std::string text = readme.str();
  std::smatch match;
  ASSERT_TRUE(
      std::regex_search(text, match, std::regex(R"(image 0: [^`]*SHA-256 ([0-9a-f]+)\.\.\.)")))
      << "no example note of image 0";
  const std::string sha256 = LibraryImageSha256(0);
  ASSERT_EQ(sha256.size(), 64u);
  EXPECT_EQ(sha256.substr(0, match[1].length()), match[1].str()) << sha256;
}
#endif
}  // namespace
