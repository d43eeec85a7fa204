// The library finds its images through its own file name: a copy loaded under another name
// finds none. This program does not link the library, so only the copies it loads are present.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imagelib/VarnBootLoaderSrc.h"
#include "tests/imagelib/ModuleLoader.h"

#ifndef VBL_IMAGELIB_PATH
#error "VBL_IMAGELIB_PATH must name the built library"
#endif

namespace fs = std::filesystem;

namespace {
using GetAsciiDataFn = int(VBL_CALL*)(int, HexLineList*);
using EncryptHexFn = int(VBL_CALL*)(int, unsigned char**, int*);

// Loads copies of the built library under chosen file names, from a temporary folder named after
// the running test so that tests do not share one. Load overwrites m_module without unloading it,
// so each Load needs an Unload before the next.
class LibraryCopy : public testing::Test {
 protected:
  void SetUp() override {
    m_folder = fs::temp_directory_path() /
               ("vbl-imagelib-" +
                std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an interrupted earlier run may have left under the same name.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
  }
  void TearDown() override {
    // Comes before the removal because Windows does not delete the file of a loaded DLL. The
    // error_code overload below keeps a failed removal from throwing.
    Unload();
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  // A failed ASSERT returns from this function only, so callers must test HasFatalFailure before
  // they use the function pointers.
  void Load(const std::string& fileName) {
    const fs::path copy = m_folder / fileName;
    fs::copy_file(VBL_IMAGELIB_PATH, copy, fs::copy_options::overwrite_existing);
    std::string error;
    m_module = LoadModule(copy.string(), &error);
    ASSERT_NE(m_module, nullptr) << error;
    // The 8 is the argument size in a 32-bit build, an int and a pointer; the 12 below is an int
    // and two pointers. FindExport needs it where export names are decorated.
    m_getAsciiData = reinterpret_cast<GetAsciiDataFn>(FindExport(m_module, "Vbl_GetAsciiData", 8));
    m_encryptHex = reinterpret_cast<EncryptHexFn>(FindExport(m_module, "Vbl_EncryptHex", 12));
    ASSERT_NE(m_getAsciiData, nullptr);
    ASSERT_NE(m_encryptHex, nullptr);
  }

  // May be called twice, since TearDown repeats it after a test's own call. The function pointers
  // keep their old values and must not be called until the next Load.
  void Unload() {
    if (m_module != nullptr) {
      UnloadModule(m_module);
      m_module = nullptr;
    }
  }
  // Every export refuses every index and leaves its outputs alone.
  void ExpectNoImages(const std::string& name);

  fs::path m_folder;
  void* m_module = nullptr;
  GetAsciiDataFn m_getAsciiData = nullptr;
  EncryptHexFn m_encryptHex = nullptr;
};

bool IsDll() {
  return fs::path(VBL_IMAGELIB_PATH).extension() == ".dll";
}

// The library's own file names: the one it is built as, and on ELF systems the versioned names
// it is installed and loaded by.
std::vector<std::string> OwnNames() {
  std::vector<std::string> names = {fs::path(VBL_IMAGELIB_PATH).filename().string()};
  if (!IsDll()) {
    names.insert(names.end(), {"libVarn.BootLoaderSrc.so", "libVarn.BootLoaderSrc.so.1",
                               "libVarn.BootLoaderSrc.so.1.2.5", "libVarn.BootLoaderSrc.so.12.0"});
  }
  return names;
}

// On ELF systems these are near misses: another base name, then endings after ".so" that are not
// dot-separated numbers, such as a trailing dot or "1a".
std::vector<std::string> OtherNames() {
  if (IsDll())
    return {"Renamed.BootLoaderSrc.dll"};
  return {"libRenamed.BootLoaderSrc.so", "libVarn.BootLoaderSrc.so.old",
          "libVarn.BootLoaderSrc.so.1.", "libVarn.BootLoaderSrc.so.1a",
          "libVarn.BootLoaderSrc.sox"};
}

TEST_F(LibraryCopy, UnderItsOwnFileNameInAnotherFolderFindsItsImages) {
  for (const std::string& name : OwnNames()) {
    Load(name);
    if (HasFatalFailure())
      return;
    for (int index = 0; index < 3; ++index) {
      // A fresh list for each index, so lines from an earlier call cannot make it look filled.
      HexLineList list;
      EXPECT_EQ(m_getAsciiData(index, &list), 1) << name << " " << index;
      EXPECT_FALSE(list.empty()) << name;
    }
    Unload();
  }
}

TEST_F(LibraryCopy, UnderAnotherNameFailsForEveryIndex) {
  for (const std::string& name : OtherNames()) {
    Load(name);
    if (HasFatalFailure())
      return;
    ExpectNoImages(name);
    Unload();
  }
}

void LibraryCopy::ExpectNoImages(const std::string& name) {
  // Runs one step past each end of the valid indices 0 to 2, so known and unknown indices must
  // both fail. The outputs start with recognisable values that would show a write.
  for (int index = -1; index <= 3; ++index) {
    HexLineList list = {"kept\n"};
    EXPECT_LT(m_getAsciiData(index, &list), 0) << name << " " << index;
    EXPECT_EQ(list, HexLineList{"kept\n"});
    unsigned char* buffer = nullptr;
    int length = 99;
    EXPECT_LT(m_encryptHex(index, &buffer, &length), 0) << name << " " << index;
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(length, 99);
  }
}
}  // namespace
