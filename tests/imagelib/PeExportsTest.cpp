// The Windows modules as the loader sees them: the library's export table, and a program that
// imports from it by name at load time. Neither may need a DLL beyond the system's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "tests/imagelib/PeImage.h"

#ifndef VBL_PE_BIN_DIR
#error "VBL_PE_BIN_DIR must name the folder of the Windows modules"
#endif

namespace {
struct Expected {
  uint16_t machine;
  std::vector<std::string> exports;  // sorted, as the export table must hold them
};

Expected ExpectedModules() {
#if VBL_PE_DECORATED
  return {0x14C,
          {"_Vbl_EncryptHex@12", "_Vbl_GetAsciiData@8", "_Vbl_GetBinaryData@8",
           "_Vbl_GetImageRelease@4", "_Vbl_GetTabletType@0", "_Vbl_SetTabletType@16"}};
#else
  return {0x8664,
          {"Vbl_EncryptHex", "Vbl_GetAsciiData", "Vbl_GetBinaryData", "Vbl_GetImageRelease",
           "Vbl_GetTabletType", "Vbl_SetTabletType"}};
#endif
}

std::string BinDir() {
  const char* overridden = std::getenv("VBL_PE_BIN_DIR");
  return overridden != nullptr && *overridden != '\0' ? overridden : VBL_PE_BIN_DIR;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Loads the module or skips the test when the Windows build has not been made.
bool Load(const std::string& file, PeImage* image) {
  const std::string path = BinDir() + "/" + file;
  std::string error;
  if (FILE* probe = std::fopen(path.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    // The test command builds the Windows modules first and asks for them to be checked.
    const char* required = std::getenv("VBL_PE_REQUIRED");
    if (required != nullptr && *required == '1') {
      ADD_FAILURE() << "missing " << path;
    }
    return false;
  }
  EXPECT_TRUE(ReadPeImage(path, image, &error)) << error;
  return true;
}

void ExpectOnlySystemDlls(const PeImage& image) {
  for (const PeImport& import : image.imports) {
    const std::string dll = Lower(import.dll);
    EXPECT_TRUE(dll == "kernel32.dll" || dll == "msvcrt.dll" || dll == "user32.dll" ||
                dll == "varn.bootloadersrc.dll")
        << "needs " << import.dll;
  }
}

TEST(PeExports, LibraryExportsExactlyItsFunctionsUnderTheirConventionNames) {
  PeImage dll;
  if (!Load("Varn.BootLoaderSrc.dll", &dll)) {
    GTEST_SKIP() << "no Windows build in " << BinDir();
  }
  const Expected expected = ExpectedModules();
  EXPECT_EQ(dll.machine, expected.machine);
  EXPECT_EQ(dll.exportedDllName, "Varn.BootLoaderSrc.dll");
  std::vector<std::string> names = dll.exportNames;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected.exports);
  ExpectOnlySystemDlls(dll);
}

TEST(PeExports, ProgramImportsFromTheLibraryByTheseNames) {
  PeImage exe;
  if (!Load("VarnImageInfo.exe", &exe)) {
    GTEST_SKIP() << "no Windows build in " << BinDir();
  }
  const Expected expected = ExpectedModules();
  EXPECT_EQ(exe.machine, expected.machine);
  ExpectOnlySystemDlls(exe);
  const auto library = std::find_if(exe.imports.begin(), exe.imports.end(), [](const PeImport& i) {
    return Lower(i.dll) == "varn.bootloadersrc.dll";
  });
  ASSERT_NE(library, exe.imports.end());
  // The tool binds the functions the updater binds: image choice, line hand-over and the
  // image's release.
  std::vector<std::string> imported = library->names;
  std::sort(imported.begin(), imported.end());
  std::vector<std::string> wanted;
  for (const std::string& name : expected.exports) {
    if (name.find("SetTabletType") != std::string::npos ||
        name.find("GetAsciiData") != std::string::npos ||
        name.find("GetImageRelease") != std::string::npos) {
      wanted.push_back(name);
    }
  }
  EXPECT_EQ(imported, wanted);
}
}  // namespace
