// Where the console program finds config.ini when none lies beside it, and what a build tells
// about its HID backend. The program is copied into a folder of its own, without config.ini.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/dialog/StatusTexts.h"
#include "tests/app/CliRun.h"
#include "tests/app/TestSupport.h"

namespace fs = std::filesystem;

namespace {
class CopiedProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_root = fs::temp_directory_path() / ("vbl-cli-lookup-" + std::string(info->name()));
    fs::remove_all(m_root);
    for (const char* name : {"bin", "xdg", "home"})
      fs::create_directories(m_root / name);
    m_program = m_root / "bin" / "VarnBootLoaderCli";
    fs::copy_file(VBL_CLI_PATH, m_program);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }
  // Runs the copy in a folder that holds a config.ini (which must never be read).
  CliRun RunCopy(const std::string& args) {
    std::ofstream(m_root / "config.ini") << ProductsIni({"0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1"});
    return RunShell("cd " + m_root.string() + " && XDG_CONFIG_HOME=" + (m_root / "xdg").string() +
                        " HOME=" + (m_root / "home").string(),
                    m_program.string(), args, true);
  }

  fs::path m_root;
  fs::path m_program;
};
}  // namespace

TEST_F(CopiedProgram, ReadsTheUsersConfigurationFolder) {
  fs::create_directories(m_root / "xdg" / "varn-bootloader");
  std::ofstream(m_root / "xdg" / "varn-bootloader" / "config.ini")
      << ProductsIni({"0x1A2B,0x3C02,2,0x1A2B,0x3CFF,-1"});
  // The simulated tablet takes the first product's identity: 3c02 shows that this file was read.
  const CliRun run = RunCopy("--simulate --zero-delay --no-progress --quiet --trace " +
                             (m_root / "trace.txt").string());
  EXPECT_EQ(run.status, 0) << run.out;
  std::ifstream trace(m_root / "trace.txt");
  const std::string text((std::istreambuf_iterator<char>(trace)), {});
  bool opened = false;  // a device of product 3c02, in any letter case
  for (std::string line : Lines(text)) {
    for (char& c : line)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    opened = opened ||
             (line.find(" open ") != std::string::npos && line.find("3c02") != std::string::npos);
  }
  EXPECT_TRUE(opened) << text.substr(0, 400);
}

TEST_F(CopiedProgram, NamesThePlacesTriedWhenNoneHoldsConfigIni) {
  if (fs::exists(VBL_SYSTEM_CONFIG_DIR "/config.ini"))
    GTEST_SKIP() << "an installed " VBL_SYSTEM_CONFIG_DIR "/config.ini would be read";
  const CliRun run = RunCopy("--simulate --zero-delay --no-progress");
  EXPECT_EQ(run.status, 2) << run.out;
  for (const fs::path& tried :
       {m_root / "bin" / "config.ini", m_root / "xdg" / "varn-bootloader" / "config.ini",
        fs::path(VBL_SYSTEM_CONFIG_DIR "/config.ini")}) {
    EXPECT_NE(run.out.find("  " + tried.string() + "\n"), std::string::npos) << run.out;
  }
  EXPECT_EQ(run.out.find("  " + (m_root / "config.ini").string()), std::string::npos);
}

TEST(CliBuild, VersionNamesTheHidBackend) {
  const CliRun run = RunShell("", VBL_CLI_PATH, "--version", true);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find(VBL_HID_BACKEND_LINE), std::string::npos) << run.out;
}

TEST(CliBuild, WithoutHidBackendASearchSaysSo) {
  if (VBL_HAS_HID_BACKEND)
    GTEST_SKIP() << "this build has a HID backend";
  TempConfig config(ProductsIni({"0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1"}));
  const CliRun run = RunShell("", VBL_CLI_PATH, "--config " + config.Path(), true);
  EXPECT_EQ(run.status, 69);
  EXPECT_NE(run.out.find("no HID backend"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(text::kNotSupported), std::string::npos) << run.out;
}
