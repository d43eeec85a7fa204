#pragma once
// The invariants of the fuzz targets: a broken one prints what broke and aborts, so libFuzzer
// keeps the input as a crash. Active in every build type (unlike assert).
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)
