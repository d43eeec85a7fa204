#pragma once
// SHA-256 through the platform's own implementation (libcrypto on Linux, CNG on Windows), as
// lower-case hexadecimal text: how images are named in the notes, the history and --image-sha256.
#include <string>

// The SHA-256 of `data` as 64 lower-case hexadecimal digits. False with `error` set when the
// platform's hash cannot be used.
bool Sha256Hex(const std::string& data, std::string* hex, std::string* error);

// `text` as a SHA-256 in lower case when it is one (64 hexadecimal digits in either case);
// else empty.
std::string NormalizeSha256Hex(const std::string& text);
