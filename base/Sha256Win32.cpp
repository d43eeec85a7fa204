// SHA-256 through CNG. bcrypt.dll is loaded from the system folder only, as every system DLL
// of the program is, and bound at run time.
#include <windows.h>

#include <bcrypt.h>

#include "base/DllFunctionWin32.h"
#include "base/Sha256.h"
#include "base/SystemLibraryWin32.h"

namespace {
using OpenAlgorithmFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
using CloseAlgorithmFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);
using CreateHashFn = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG,
                                       PUCHAR, ULONG, ULONG);
using HashDataFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using FinishHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
using DestroyHashFn = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);

// The CNG entry points, each null until bound.
struct Cng {
  OpenAlgorithmFn open = nullptr;
  CloseAlgorithmFn close = nullptr;
  CreateHashFn create = nullptr;
  HashDataFn hashData = nullptr;
  FinishHashFn finish = nullptr;
  DestroyHashFn destroy = nullptr;
  // One missing function makes the whole set unusable, so callers test this before using any
  // pointer.
  bool Complete() const {
    return open != nullptr && close != nullptr && create != nullptr && hashData != nullptr &&
           finish != nullptr && destroy != nullptr;
  }
};

// Loaded once; the module stays for the life of the process.
const Cng& Functions() {
  // The lambda runs at the first call only. A failed load is kept too: the pointers stay null and
  // later calls do not try again.
  static const Cng cng = [] {
    Cng bound;
    const HMODULE module = LoadSystemLibrary(L"bcrypt.dll");
    if (module == nullptr)
      return bound;
    bound.open = DllFunction<OpenAlgorithmFn>(module, "BCryptOpenAlgorithmProvider");
    bound.close = DllFunction<CloseAlgorithmFn>(module, "BCryptCloseAlgorithmProvider");
    bound.create = DllFunction<CreateHashFn>(module, "BCryptCreateHash");
    bound.hashData = DllFunction<HashDataFn>(module, "BCryptHashData");
    bound.finish = DllFunction<FinishHashFn>(module, "BCryptFinishHash");
    bound.destroy = DllFunction<DestroyHashFn>(module, "BCryptDestroyHash");
    return bound;
  }();
  return cng;
}

// NTSTATUS is signed and its warning and error codes are negative, so zero and the positive
// informational codes count as success.
bool Succeeded(NTSTATUS status) {
  return status >= 0;
}
}  // namespace

// Opens the provider, makes a hash, feeds it the data, finishes it and releases both, then writes
// the digits. The caller's hex string changes only on success.
bool Sha256Hex(const std::string& data, std::string* hex, std::string* error) {
  const Cng& cng = Functions();
  if (!cng.Complete()) {
    *error = "bcrypt.dll (CNG) cannot be loaded from the system folder";
    return false;
  }
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!Succeeded(cng.open(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    *error = "CNG offers no SHA-256";
    return false;
  }
  unsigned char digest[32] = {};
  bool done = false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The hash object is allocated by CNG itself (null buffer: Windows 7 and later).
  if (Succeeded(cng.create(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) {
    done = true;
    // CNG takes at most a ULONG of data per call.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    size_t left = data.size();
    // Chunks are at most 1 GiB: 2.5 GiB goes in as 1, 1 and 0.5. Empty data skips the loop, and
    // finishing then gives the digest of an empty message.
    while (done && left > 0) {
      const ULONG chunk = static_cast<ULONG>(left > 0x40000000u ? 0x40000000u : left);
      done = Succeeded(cng.hashData(hash, const_cast<PUCHAR>(bytes), chunk, 0));
      bytes += chunk;
      left -= chunk;
    }
    // Finishing is skipped after a failed chunk, but the hash is still destroyed below.
    done = done && Succeeded(cng.finish(hash, digest, sizeof digest, 0));
    cng.destroy(hash);
  }
  // Reached whether or not the hash could be created; the hash is gone before its provider closes.
  cng.close(algorithm, 0);
  if (!done) {
    *error = "CNG could not compute a SHA-256";
    return false;
  }
  static const char kDigits[] = "0123456789abcdef";
  hex->clear();
  // High nibble first: the byte 0xA5 becomes "a5".
  for (const unsigned char byte : digest) {
    *hex += kDigits[byte >> 4];
    *hex += kDigits[byte & 0x0F];
  }
  return true;
}
