/*
 * Hashes a buffer with libcrypto's one-call digest and spells the 32 bytes as 64 hexadecimal
 * digits, high nibble first; on failure the caller's hex string is left untouched.
 */
#include <openssl/evp.h>

#include "base/Sha256.h"

bool Sha256Hex(const std::string& data, std::string* hex, std::string* error) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
      length != 32) {
    *error = "libcrypto could not compute a SHA-256";
    return false;
  }
  static const char kDigits[] = "0123456789abcdef";
  hex->clear();
  for (unsigned int i = 0; i < length; ++i) {
    *hex += kDigits[digest[i] >> 4];
    *hex += kDigits[digest[i] & 0x0F];
  }
  return true;
}
