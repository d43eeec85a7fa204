// The program frees what the DLL allocated: the strings and the grown storage of a HexLineList,
// and the buffer of Vbl_EncryptHex. Both modules allocate from the C runtime's heap; a mismatch
// would corrupt a heap or crash here.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "imagelib/VarnBootLoaderSrc.h"

namespace {
TEST(HexListAcrossModules, WhatTheDllAllocatedIsFreedByTheProgram) {
  for (int round = 0; round < 3; ++round) {
    auto list = std::make_unique<HexLineList>();
    list->push_back(":owned by the program\n");  // storage the DLL must grow and release
    ASSERT_EQ(Vbl_GetAsciiData(round % 3, list.get()), 1);
    ASSERT_GT(list->size(), 1000u);
    list->erase(list->begin() + 1, list->begin() + 100);  // the program reshapes it too
    list->shrink_to_fit();
    list.reset();

    unsigned char* buffer = nullptr;
    int length = 0;
    ASSERT_GT(Vbl_EncryptHex(round % 3, &buffer, &length), 0);
    std::free(buffer);
  }
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  ASSERT_GT(count, 0u);
  for (DWORD i = 0; i < count && i < 64; ++i) {
    EXPECT_TRUE(HeapValidate(heaps[i], 0, nullptr)) << "heap " << i;
  }
}
}  // namespace
