// A config.ini of any content: our profile reader, the product list and its number parsing.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/config/ProductConfig.h"
#include "app/config/Profile.h"
#include "fuzz/FuzzCheck.h"

namespace {
// The numbers of config.ini read like C's strtoll with an automatic base, clamped to 32 bits.
int32_t ReferenceNumber(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 0);
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return static_cast<int32_t>(value);
}

const std::string& FilePath() {
  static const std::string path = "/tmp/vbl_fuzz_profile_" + std::to_string(::getpid()) + ".ini";
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string field = provider.ConsumeRandomLengthString(64);
  FUZZ_CHECK(ParseProfileNumber(field) == ReferenceNumber(field));
  const ProductEntry row = ParseProductLine(field);
  (void)row;

  const std::string content = provider.ConsumeRemainingBytesAsString();
  {
    std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
    out << content;
  }
  std::vector<ProductEntry> rows = {ProductEntry{}};
  const ConfigStatus status = LoadProductTable(FilePath(), &rows);
  if (status == ConfigStatus::kOk) {
    FUZZ_CHECK(!rows.empty() && rows.size() <= static_cast<size_t>(kMaxProductCount));
    FUZZ_CHECK(static_cast<int>(rows.size()) ==
               profile::ReadInt("Products", "ListNum", 0, FilePath()));
  } else {
    FUZZ_CHECK(rows.empty());
    FUZZ_CHECK(status == ConfigStatus::kIllFormed);  // the file is there
  }
  FUZZ_CHECK(profile::ReadString("Products", "1", "", FilePath()).size() <
             profile::kValueBufferSize);
  return 0;
}
