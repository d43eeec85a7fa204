// The library finds its images through its own file name: a copy loaded under another name
// finds none. This program does not link the library, so only the copies it loads are present.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imagelib/VarnBootLoaderSrc.h"
#include "tests/imagelib/ModuleLoader.h"

#ifndef VBL_IMAGELIB_PATH
#error "VBL_IMAGELIB_PATH must name the built library"
#endif

namespace fs = std::filesystem;

namespace {
using GetAsciiDataFn = int(VBL_CALL*)(int, HexLineList*);
using EncryptHexFn = int(VBL_CALL*)(int, unsigned char**, int*);

class LibraryCopy : public testing::Test {
 protected:
  void SetUp() override {
    m_folder = fs::temp_directory_path() /
               ("vbl-imagelib-" +
                std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
  }
  void TearDown() override {
    if (m_module != nullptr) {
      UnloadModule(m_module);
    }
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  void Load(const std::string& fileName) {
    const fs::path copy = m_folder / fileName;
    fs::copy_file(VBL_IMAGELIB_PATH, copy);
    std::string error;
    m_module = LoadModule(copy.string(), &error);
    ASSERT_NE(m_module, nullptr) << error;
    m_getAsciiData = reinterpret_cast<GetAsciiDataFn>(FindExport(m_module, "Vbl_GetAsciiData", 8));
    m_encryptHex = reinterpret_cast<EncryptHexFn>(FindExport(m_module, "Vbl_EncryptHex", 12));
    ASSERT_NE(m_getAsciiData, nullptr);
    ASSERT_NE(m_encryptHex, nullptr);
  }

  fs::path m_folder;
  void* m_module = nullptr;
  GetAsciiDataFn m_getAsciiData = nullptr;
  EncryptHexFn m_encryptHex = nullptr;
};

TEST_F(LibraryCopy, UnderItsOwnFileNameInAnotherFolderFindsItsImages) {
  Load(fs::path(VBL_IMAGELIB_PATH).filename().string());
  for (int index = 0; index < 3; ++index) {
    HexLineList list;
    EXPECT_EQ(m_getAsciiData(index, &list), 1) << index;
    EXPECT_FALSE(list.empty());
  }
}

TEST_F(LibraryCopy, UnderAnotherNameFailsForEveryIndex) {
  Load(fs::path(VBL_IMAGELIB_PATH).extension() == ".dll" ? "Renamed.BootLoaderSrc.dll"
                                                         : "libRenamed.BootLoaderSrc.so");
  for (int index = -1; index <= 3; ++index) {
    HexLineList list = {"kept\n"};
    EXPECT_LT(m_getAsciiData(index, &list), 0) << index;
    EXPECT_EQ(list, HexLineList{"kept\n"});
    unsigned char* buffer = nullptr;
    int length = 99;
    EXPECT_LT(m_encryptHex(index, &buffer, &length), 0) << index;
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 99);
  }
}
}  // namespace
