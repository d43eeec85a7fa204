/*
 * Pins down where config.ini is looked for and which copy wins when several exist. The fixture
 * builds a fresh folder tree for each of its tests, which hand its places to ConfigCandidates or
 * FindConfig and compare the returned path text. One test passes FindConfig's result on to
 * LoadProductTable, showing that an empty path ends as a missing file. The last test needs no
 * fixture, because UserConfigDirectory takes both settings as arguments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/config/ConfigSearch.h"
#include "app/config/ProductConfig.h"

namespace fs = std::filesystem;

namespace {
constexpr char kTable[] = "[Products]\nListNum=1\n1=0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1\n";

// Three configuration folders (own, user, system) and a current folder, under one temporary
// folder that goes when the test ends.
class ConfigPlacesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_root = fs::temp_directory_path() / ("vbl-config-search-" + std::string(info->name()));
    // A run cut short never reaches TearDown, and a config.ini it left behind would change which
    // candidate exists.
    fs::remove_all(m_root);
    for (const char* name : {"own", "user", "system", "current"})
      fs::create_directories(m_root / name);
    m_places.executableDirectory = Folder("own");
    m_places.userDirectory = Folder("user");
    m_places.systemDirectory = Folder("system");
    m_oldCurrent = fs::current_path();
  }
  void TearDown() override {
    // The current folder belongs to the whole process and may lie inside the tree, so step out
    // before deleting it.
    fs::current_path(m_oldCurrent);
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  // Ends in a slash because the expected paths are made by appending config.ini directly.
  std::string Folder(const char* name) const { return (m_root / name).string() + "/"; }
  void Put(const char* folder) const {
    std::ofstream(m_root / folder / "config.ini", std::ios::binary) << kTable;
  }

  fs::path m_root;
  fs::path m_oldCurrent;
  ConfigPlaces m_places;
};
}  // namespace

TEST_F(ConfigPlacesFixture, CandidatesInOrderOfTheKnownPlaces) {
  EXPECT_EQ(ConfigCandidates(m_places),
            (std::vector<std::string>{Folder("own") + "config.ini", Folder("user") + "config.ini",
                                      Folder("system") + "config.ini"}));
  // An unknown place drops out of the list; a bare "config.ini" in its stead would be relative to
  // the current folder.
  m_places.userDirectory.clear();
  EXPECT_EQ(
      ConfigCandidates(m_places),
      (std::vector<std::string>{Folder("own") + "config.ini", Folder("system") + "config.ini"}));
  EXPECT_TRUE(ConfigCandidates(ConfigPlaces{}).empty());
}

TEST_F(ConfigPlacesFixture, FirstExistingOneIsRead) {
  const struct {
    std::vector<const char*> present;
    const char* chosen;  // null: none found
  } cases[] = {
      {{"own", "user", "system"}, "own"},
      {{"user", "system"}, "user"},
      {{"system"}, "system"},
      {{"own", "system"}, "own"},
      {{}, nullptr},
  };
  for (const auto& c : cases) {
    // All cases share one tree, so the previous case's files go first; removing one that is absent
    // is no error.
    for (const char* folder : {"own", "user", "system"})
      fs::remove(m_root / folder / "config.ini");
    for (const char* folder : c.present)
      Put(folder);
    const std::string expected =
        c.chosen != nullptr ? Folder(c.chosen) + "config.ini" : std::string();
    EXPECT_EQ(FindConfig(m_places), expected) << c.present.size() << " present";
  }
}

TEST_F(ConfigPlacesFixture, UnknownOwnFolderNeverReadsTheCurrentFolder) {
  // The executable's folder could not be found out; a config.ini in the current folder must
  // not stand in for the one beside the program.
  Put("current");
  fs::current_path(m_root / "current");
  m_places.executableDirectory.clear();
  m_places.userDirectory.clear();
  m_places.systemDirectory.clear();
  const std::string path = FindConfig(m_places);
  EXPECT_EQ(path, "");
  std::vector<ProductEntry> rows;
  EXPECT_EQ(LoadProductTable(path, &rows), ConfigStatus::kMissingFile);
  EXPECT_TRUE(rows.empty());

  // On Linux the search goes on in the other places.
  Put("system");
  m_places.systemDirectory = Folder("system");
  EXPECT_EQ(FindConfig(m_places), Folder("system") + "config.ini");
}

// A relative value counts as unset: "conf" falls back to the home folder, and with "home/u"
// relative too the result is empty. An empty string is treated like null, and a trailing slash is
// not doubled.
TEST(UserConfigDirectory, XdgConfigHomeThenHomeAbsoluteOnly) {
  const struct {
    const char* xdg;
    const char* home;
    const char* folder;
  } cases[] = {
      {"/x/conf", "/home/u", "/x/conf/varn-bootloader/"},
      {"/x/conf/", "/home/u", "/x/conf/varn-bootloader/"},
      {nullptr, "/home/u", "/home/u/.config/varn-bootloader/"},
      {"", "/home/u/", "/home/u/.config/varn-bootloader/"},
      {"conf", "/home/u", "/home/u/.config/varn-bootloader/"},
      {"conf", "home/u", ""},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UserConfigDirectory(c.xdg, c.home), c.folder)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}
