/*
 * Checks Sha256Hex against known hashes, from an empty message to a million bytes, and
 * NormalizeSha256Hex on hashes it must accept or refuse.
 */
#include "base/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct Vector {
  // A std::string because it carries its length: the message that starts with a zero byte is built
  // with an explicit 5, or it would end up empty.
  std::string message;
  const char* sha256;
};

TEST(Sha256, KnownVectors) {
  // The two-block message has 56 bytes: with the padding byte and the 8-byte length it needs 65,
  // one more than a block holds.
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Two blocks.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // Bytes that are not text, a zero among them.
      {std::string("\x00\xff\x80\r\n", 5),
       "6171db06a1c89b1ff8ab77e479d5df976ccd88a7b63567b4b18f413649e12ff3"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& vector : vectors) {
    std::string hex;
    std::string error;
    ASSERT_TRUE(Sha256Hex(vector.message, &hex, &error)) << error;
    EXPECT_EQ(hex, vector.sha256) << vector.message.size() << " bytes";
  }
}

TEST(Sha256, NormalizesOnlyWholeHashes) {
  const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(NormalizeSha256Hex(lower), lower);
  EXPECT_EQ(NormalizeSha256Hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"),
            lower);
  // Refusal is an empty result. The last entry swaps one digit for a zero byte and keeps 64
  // characters, so a length check alone would accept it.
  const std::string refused[] = {
      "",
      lower.substr(1),            // 63 digits
      lower + "0",                // 65
      "g" + lower.substr(1),      // not hexadecimal
      lower.substr(0, 63) + " ",  // a space
      "0x" + lower.substr(2),     // a prefix
      std::string(lower).replace(10, 1, "\0", 1),
  };
  for (const std::string& text : refused)
    EXPECT_EQ(NormalizeSha256Hex(text), "") << text;
}
}  // namespace
