// The console program's runs over several simulated tablets, in process: listing, one tablet
// chosen by location, all at once (two models sharing one bootloader identity, one faulty
// tablet), image files and the strict mode. The tablets' flash shows which image each got.
//
// Only a run whose outcome is that nothing is found waits out the connection attempts at a
// faster clock (kNothingFound).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/cli/ExitStatus.h"
#include "app/cli/pipeline/TabletListing.h"
#include "app/cli/pipeline/TabletPipeline.h"
#include "app/cli/runners/MultiTabletRun.h"
#include "app/cli/runners/OneTabletRun.h"
#include "link/Frame.h"
#include "link/hid/HidBackend.h"
#include "link/hid/virtual/VirtualHidBus.h"
#include "tests/app/SimulatedTabletsTest.h"
#include "tests/app/TestSupport.h"

namespace {
class MultiTabletRunTest : public SimulatedTabletsTest {};

TEST_F(MultiTabletRunTest, ListsEveryTabletByLocationWithItsRow) {
  Start("--sim-count 3 --list");
  EXPECT_EQ(RunTabletList(*m_setup, m_options, m_events), exitstatus::kSuccess);
  const auto tablets = m_events.Of("tablet");
  ASSERT_EQ(tablets.size(), 3u);
  const char* locations[] = {"sim-0", "sim-1", "sim-2"};
  const int pids[] = {0x3C01, 0x3C02, 0x3C01};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tablets[i].location, locations[i]);
    EXPECT_FALSE(tablets[i].tablet.bootloader);
    EXPECT_EQ(tablets[i].tablet.productId, pids[i]);
    EXPECT_EQ(tablets[i].tablet.interfaceNumber, 2);
    EXPECT_EQ(tablets[i].tablet.row, static_cast<int>(i % 2));
    // Nothing was sent: no tablet was asked to restart.
    TabletAt(i).With([](SimTablet& t) { EXPECT_EQ(t.Counters().bootloaderRequests, 0u); });
  }
}

// The bus as seen by a look-up made just after each listing, once every tablet listed has left
// it: the listing still knows where each was, a later LocationOf no longer.
class LeftAfterListingBus final : public IHidBackend {
 public:
  explicit LeftAfterListingBus(IHidBackend& bus) : m_bus(bus) {}
  bool Available() const override { return true; }
  std::vector<std::string> EnumerateInterfaces() override { return m_bus.EnumerateInterfaces(); }
  std::vector<HidInterfaceInfo> ListInterfaces() override { return m_bus.ListInterfaces(); }
  std::unique_ptr<IHidDevice> Open(const std::string&) override { return nullptr; }
  bool InterfaceMatches(const std::string& path, int number) const override {
    return m_bus.InterfaceMatches(path, number);
  }
  std::string LocationOf(const std::string&) const override { return std::string(); }
  void* RegisterNotifications(IWindowTarget*) override { return nullptr; }
  void UnregisterNotifications(void*) override {}

 private:
  IHidBackend& m_bus;
};

TEST_F(MultiTabletRunTest, EachTabletKeepsTheLocationItWasListedWith) {
  Start("--sim-count 2 --list");
  LeftAfterListingBus bus(m_setup->Backend());
  std::vector<ProductEntry> rows;
  ASSERT_EQ(LoadProductRows(m_options, m_events, &rows), 0);
  const std::vector<PresentTablet> tablets = FindPresentTablets(bus, rows);
  ASSERT_EQ(tablets.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(tablets[i].hasLocation);
    EXPECT_EQ(tablets[i].location, "sim-" + std::to_string(i));
    EXPECT_EQ(tablets[i].serial, "VARN000" + std::to_string(i));
  }
}

// The simulated tablets take their serial numbers in order (the rest keep theirs by position)
// and their releases in turn.
TEST_F(MultiTabletRunTest, SimulatedTabletsTakeTheGivenSerialsAndReleases) {
  Start("--sim-count 3 --sim-serial A1,B2 --sim-release 1.00,1.01 --list");
  std::vector<ProductEntry> rows;
  ASSERT_EQ(LoadProductRows(m_options, m_events, &rows), 0);
  const std::vector<PresentTablet> tablets = FindPresentTablets(m_setup->Backend(), rows);
  ASSERT_EQ(tablets.size(), 3u);
  const struct {
    const char* serial;
    uint16_t release;
  } expected[] = {{"A1", 0x0100}, {"B2", 0x0101}, {"VARN0002", 0x0100}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tablets[i].serial, expected[i].serial) << i;
    EXPECT_EQ(tablets[i].release, expected[i].release) << i;
  }
}

TEST_F(MultiTabletRunTest, ListsTabletsInTheirBootloaderAndFiltersByLocation) {
  Start("--sim-count 2 --sim-in-bootloader --list --location sim-1");
  EXPECT_EQ(RunTabletList(*m_setup, m_options, m_events), exitstatus::kSuccess);
  const auto tablets = m_events.Of("tablet");
  ASSERT_EQ(tablets.size(), 1u);
  EXPECT_EQ(tablets[0].location, "sim-1");
  EXPECT_TRUE(tablets[0].tablet.bootloader);
  EXPECT_EQ(tablets[0].tablet.productId, 0x3CFF);
  EXPECT_EQ(tablets[0].tablet.interfaceNumber, -1);
  // Both rows show its bootloader identity: the listing says an update needs --row.
  ASSERT_EQ(m_events.Of("note", "sim-1").size(), 1u);
  EXPECT_EQ(m_events.Of("note", "sim-1")[0].text,
            "in its bootloader, whose identity rows 1 and 2 share: an update needs --row N to "
            "name its row");
}

TEST_F(MultiTabletRunTest, ListingNothingPresentIsStatusFour) {
  Start("--sim-count 1 --list --location sim-5");
  EXPECT_EQ(RunTabletList(*m_setup, m_options, m_events), exitstatus::kNoDevice);
  EXPECT_TRUE(m_events.Of("tablet").empty());
  ASSERT_EQ(m_events.Of("error").size(), 1u);
  EXPECT_EQ(m_events.Of("error")[0].text, "no configured tablet present at sim-5");
}

// --all over three tablets (sim-0 and sim-2 the first model, sim-1 the second; all three come
// back as 1a2b:3cff), one of them faulty: each tablet's summary, in order, and its flash.
struct AllCase {
  const char* name;
  std::string args;
  std::vector<int> statuses;  // each tablet's exit status, sim-0 first
  int runStatus;
};
void PrintTo(const AllCase& value, std::ostream* out) {
  *out << value.name;
}

class AllTabletsTest : public MultiTabletRunTest, public ::testing::WithParamInterface<AllCase> {};

TEST_P(AllTabletsTest, EachTabletEndsOnItsOwnAndIsToldInOrder) {
  const AllCase& c = GetParam();
  Start(c.args);
  EXPECT_EQ(RunAllTablets(*m_setup, m_options, nullptr, m_events), c.runStatus);

  const auto summaries = m_events.Of("summary");
  ASSERT_EQ(summaries.size(), c.statuses.size());
  ASSERT_EQ(m_events.Of("outcome").size(), c.statuses.size());
  ASSERT_EQ(m_events.Of("finished").size(), 1u);
  EXPECT_EQ(m_events.Of("finished")[0].status, c.runStatus);
  const ImageCheck images[] = {LibraryImageOf(0x3C01), LibraryImageOf(0x3C02)};
  ASSERT_NE(images[0].crc, images[1].crc);
  for (size_t i = 0; i < c.statuses.size(); ++i) {
    const std::string location = "sim-" + std::to_string(i);
    EXPECT_EQ(summaries[i].location, location);
    EXPECT_EQ(summaries[i].status, c.statuses[i])
        << location << ": " << summaries[i].text << "; commands: " << CommandsOf(i);
    // Programmed whole with its own model's image, unless the update ended before its end;
    // never erased without an answer to READ_BOOT_INFO.
    const bool programmed =
        c.statuses[i] == exitstatus::kSuccess || c.statuses[i] == exitstatus::kVerificationFailed;
    EXPECT_EQ(FlashHolds(i, images[i % 2]), programmed) << location;
    EXPECT_FALSE(FlashHolds(i, images[(i + 1) % 2])) << location;
    EXPECT_EQ(CountersOf(i).erases, c.statuses[i] == exitstatus::kReadBootInfoGiveUp ? 0u : 1u)
        << location;
  }
  // Every status line of a tablet carries its location.
  for (const auto& e : m_events.Of("status"))
    EXPECT_TRUE(e.location == "sim-0" || e.location == "sim-1" || e.location == "sim-2");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AllTabletsTest,
    ::testing::Values(
        AllCase{"AllSucceed", "--sim-count 3 --all", {0, 0, 0}, exitstatus::kSuccess},
        AllCase{"OneAnswersAWrongCrc",
                "--sim-count 3 --all --sim-faulty 2 --sim-wrong-crc",
                {exitstatus::kSuccess, exitstatus::kSuccess, exitstatus::kVerificationFailed},
                exitstatus::kSomeTabletsFailed},
        // Pulled out in the middle of programming: lost, however slow the machine.
        AllCase{"OneIsPulledOut",
                "--sim-count 3 --all --sim-faulty 1 --sim-unplug-at-record 100",
                {exitstatus::kSuccess, exitstatus::kDeviceLost, exitstatus::kSuccess},
                exitstatus::kSomeTabletsFailed},
        // Its READ_BOOT_INFO given up after its thirty tries, while the others are programmed.
        AllCase{"OneGivesUp",
                "--sim-count 3 --all --sim-faulty 0 --sim-silent-boot-info",
                {exitstatus::kReadBootInfoGiveUp, exitstatus::kSuccess, exitstatus::kSuccess},
                exitstatus::kSomeTabletsFailed}),
    [](const ::testing::TestParamInfo<AllCase>& info) { return std::string(info.param.name); });

TEST_F(MultiTabletRunTest, LocationUpdatesOnlyThatTabletWithItsModelsImage) {
  Start("--sim-count 2 --location sim-1");
  EXPECT_EQ(RunOneTablet(*m_setup, m_options, nullptr, m_events), exitstatus::kSuccess);
  EXPECT_TRUE(FlashHolds(1, LibraryImageOf(0x3C02)));
  TabletAt(0).With([](SimTablet& t) {
    EXPECT_EQ(t.Counters().bootloaderRequests, 0u);
    EXPECT_EQ(t.Mode(), SimMode::kNormal);
  });
  EXPECT_EQ(CountersOf(0).erases, 0u);
}

// --serial picks the tablet a one-tablet run updates: the one tablet in normal mode that shows
// it, at --location too when that is given. Where it names none, or a serial number several
// tablets show, nothing is sent to any tablet.
struct SerialCase {
  const char* name;
  std::string args;
  int status;
  int updated;  // the tablet updated (its flash holds its model's image); -1: none
};
void PrintTo(const SerialCase& value, std::ostream* out) {
  *out << value.name;
}

class SerialPickTest : public MultiTabletRunTest,
                       public ::testing::WithParamInterface<SerialCase> {};

TEST_P(SerialPickTest, UpdatesOnlyTheTabletItNames) {
  const SerialCase& c = GetParam();
  Start("--sim-count 2 " + c.args);
  EXPECT_EQ(RunOneTablet(*m_setup, m_options, nullptr, m_events), c.status);
  for (size_t i = 0; i < 2; ++i) {
    if (static_cast<int>(i) == c.updated) {
      EXPECT_TRUE(FlashHolds(i, LibraryImageOf(i == 0 ? 0x3C01 : 0x3C02))) << i;
      continue;
    }
    TabletAt(i).With([&](SimTablet& t) {
      EXPECT_EQ(t.Counters().bootloaderRequests, 0u) << i;
      EXPECT_EQ(t.Mode(), SimMode::kNormal) << i;
    });
    EXPECT_EQ(CountersOf(i).erases, 0u) << i;
  }
  if (c.updated < 0) {
    ASSERT_FALSE(m_events.Of("error").empty());
    EXPECT_NE(m_events.Of("error").back().text.find("--serial"), std::string::npos)
        << m_events.Of("error").back().text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Serials, SerialPickTest,
    ::testing::Values(SerialCase{"TheSecondTablet", "--serial VARN0001", exitstatus::kSuccess, 1},
                      SerialCase{"WithItsLocation", "--serial VARN0000 --location sim-0",
                                 exitstatus::kSuccess, 0},
                      SerialCase{"NoTabletShowsIt", "--serial NOPE", exitstatus::kNoDevice, -1},
                      SerialCase{"NotAtThatLocation", "--serial VARN0001 --location sim-0",
                                 exitstatus::kNoDevice, -1},
                      SerialCase{"TwoTabletsShowIt", "--sim-serial SAME,SAME --serial SAME",
                                 ExitStatusOf(Outcome::kUsage), -1}),
    [](const ::testing::TestParamInfo<SerialCase>& info) { return std::string(info.param.name); });

TEST_F(MultiTabletRunTest, ListingBySerialShowsOnlyThatTablet) {
  Start("--sim-count 3 --list --serial VARN0001");
  EXPECT_EQ(RunTabletList(*m_setup, m_options, m_events), exitstatus::kSuccess);
  const auto tablets = m_events.Of("tablet");
  ASSERT_EQ(tablets.size(), 1u);
  EXPECT_EQ(tablets[0].location, "sim-1");
}

TEST_F(MultiTabletRunTest, ALocationWithoutTabletFindsNothing) {
  Start(std::string("--sim-count 2 --location 1-9 ") + kNothingFound);
  EXPECT_EQ(RunOneTablet(*m_setup, m_options, nullptr, m_events), exitstatus::kNoDevice);
  for (size_t i = 0; i < 2; ++i)
    TabletAt(i).With([](SimTablet& t) { EXPECT_EQ(t.Counters().bootloaderRequests, 0u); });
}

TEST_F(MultiTabletRunTest, AnImageGivenInPlaceOfTheLibrarysIsProgrammed) {
  Start("--sim-count 2 --all");
  HexLineList image = {":020000041D00DD\n", ":0400000001020304F2\n", ":00000001FF\n"};
  EXPECT_EQ(RunAllTablets(*m_setup, m_options, &image, m_events), exitstatus::kSuccess);
  const ImageCheck check = CheckOf(image);
  EXPECT_TRUE(FlashHolds(0, check));
  EXPECT_TRUE(FlashHolds(1, check));
  TabletAt(1).With([](SimTablet& t) { EXPECT_EQ(t.Bootloader().ReadFlash(0x9D000003), 0x04); });
}

// The strict mode against the plain one, on the same tablet faults.
struct StrictCase {
  const char* name;
  std::string args;
  int status;
  uint32_t erases;
  uint32_t runApplicationFrames;
  SimMode endsIn;  // the tablet's mode once every restart has happened
};
void PrintTo(const StrictCase& value, std::ostream* out) {
  *out << value.name;
}

class StrictTest : public MultiTabletRunTest, public ::testing::WithParamInterface<StrictCase> {};

TEST_P(StrictTest, ErasesAndStartsOnlyWhatTheModeAllows) {
  const StrictCase& c = GetParam();
  Start(c.args);
  EXPECT_EQ(RunOneTablet(*m_setup, m_options, nullptr, m_events), c.status);
  EXPECT_TRUE(TabletAt(0).WaitForMode(c.endsIn, std::chrono::seconds(60)))
      << "commands: " << CommandsOf(0);
  const SimBootloaderCounters counters = CountersOf(0);
  EXPECT_EQ(counters.framesByCommand[READ_BOOT_INFO], 1u);
  EXPECT_EQ(counters.erases, c.erases);
  EXPECT_EQ(counters.framesByCommand[RUN_APPLICATION], c.runApplicationFrames);
  TabletAt(0).With([&](SimTablet& t) {
    EXPECT_EQ(t.Counters().applicationStarts, c.endsIn == SimMode::kNormal ? 1u : 0u);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StrictTest,
    ::testing::Values(
        // A doubtful tablet: strict ends before the erase; plain updates it all the same.
        StrictCase{"StrictNonsupport", "--strict --sim-nonsupport", exitstatus::kNotAccepted, 0, 0,
                   SimMode::kBootloader},
        StrictCase{"PlainNonsupport", "--sim-nonsupport", exitstatus::kSuccess, 1, 1,
                   SimMode::kNormal},
        // A failed verification: strict sends no RUN_APPLICATION; plain starts the firmware.
        StrictCase{"StrictWrongCrc", "--strict --sim-wrong-crc", exitstatus::kVerificationFailed, 1,
                   0, SimMode::kBootloader},
        StrictCase{"PlainWrongCrc", "--sim-wrong-crc", exitstatus::kVerificationFailed, 1, 1,
                   SimMode::kNormal}),
    [](const ::testing::TestParamInfo<StrictCase>& info) { return std::string(info.param.name); });

// Tablets found in their bootloader (sim-0 of the first model, sim-1 of the second): a
// bootloader identity that several rows share names no model, so such a tablet is left alone
// unless --row names its row; one row alone names it. (A simulated tablet comes back with its
// own identity whatever it was programmed with: the tablets updated as row 2 are of row 2.)
struct SharedBootloaderCase {
  const char* name;
  std::vector<std::string> rows;  // config.ini
  std::string args;
  bool all;                   // --all; else the one-tablet run at --location sim-1
  std::vector<int> statuses;  // each tablet's, sim-0 first (the one-tablet run: sim-1's)
  int programmedPid;          // the model whose image each tablet updated holds
};
void PrintTo(const SharedBootloaderCase& value, std::ostream* out) {
  *out << value.name;
}

class SharedBootloaderTest : public MultiTabletRunTest,
                             public ::testing::WithParamInterface<SharedBootloaderCase> {};

TEST_P(SharedBootloaderTest, ErasesOnlyATabletWhoseRowIsKnown) {
  const SharedBootloaderCase& c = GetParam();
  UseRows(c.rows);
  // A case may give the tablets' identity itself.
  const bool ownIdentity = c.args.find("--simulate") != std::string::npos;
  Start("--sim-count 2 --sim-in-bootloader " + c.args,
        ownIdentity ? "--zero-delay --no-progress" : kQuick);
  const int status = c.all ? RunAllTablets(*m_setup, m_options, nullptr, m_events)
                           : RunOneTablet(*m_setup, m_options, nullptr, m_events);
  const bool anyLeftAlone = std::find(c.statuses.begin(), c.statuses.end(),
                                      exitstatus::kAmbiguousBootloader) != c.statuses.end();
  if (c.all)
    EXPECT_EQ(status, anyLeftAlone ? exitstatus::kSomeTabletsFailed : exitstatus::kSuccess);
  else
    EXPECT_EQ(status, c.statuses.front());

  const ImageCheck programmed =
      c.programmedPid != 0 ? LibraryImageOf(c.programmedPid) : ImageCheck();
  for (size_t k = 0; k < c.statuses.size(); ++k) {
    const size_t i = c.all ? k : 1;
    const std::string location = "sim-" + std::to_string(i);
    const auto outcomes = m_events.Of("outcome", c.all ? location : std::string("sim-1"));
    ASSERT_EQ(outcomes.size(), 1u) << location;
    EXPECT_EQ(outcomes[0].status, c.statuses[k]) << location << ": " << CommandsOf(i);
    if (c.statuses[k] == exitstatus::kAmbiguousBootloader) {
      // Nothing at all was sent to it.
      EXPECT_EQ(CountersOf(i).erases, 0u) << location;
      EXPECT_EQ(CommandsOf(i), "") << location;
      // The note names the rows and the way out, whatever the runner.
      bool named = false;
      for (const auto& note : m_events.Of("note", outcomes[0].location)) {
        named = named || (note.text.find("is that of rows 1 and 2 of " + ConfigPath()) !=
                              std::string::npos &&
                          note.text.find("--row N") != std::string::npos);
      }
      EXPECT_TRUE(named) << location;
    } else {
      EXPECT_TRUE(FlashHolds(i, programmed)) << location;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SharedBootloaderTest,
    ::testing::Values(SharedBootloaderCase{"AllLeftAlone",
                                           {kRow3c01, kRow3c02},
                                           "--all",
                                           true,
                                           {exitstatus::kAmbiguousBootloader,
                                            exitstatus::kAmbiguousBootloader},
                                           0},
                      SharedBootloaderCase{"AllOfTheRowNamed",
                                           {kRow3c01, kRow3c02},
                                           "--all --row 2 --simulate=1A2B:3C02:2,1A2B:3CFF",
                                           true,
                                           {exitstatus::kSuccess, exitstatus::kSuccess},
                                           0x3C02},
                      SharedBootloaderCase{"OneLeftAlone",
                                           {kRow3c01, kRow3c02},
                                           "--location sim-1",
                                           false,
                                           {exitstatus::kAmbiguousBootloader},
                                           0},
                      SharedBootloaderCase{"OneOfTheRowNamed",
                                           {kRow3c01, kRow3c02},
                                           "--location sim-1 --row 2",
                                           false,
                                           {exitstatus::kSuccess},
                                           0x3C02},
                      // The second model's bootloader has an identity of its own: it names its row.
                      SharedBootloaderCase{"OneRowAlone",
                                           {"0x1A2B,0x3C01,2,0x1A2B,0x3CFE,-1", kRow3c02},
                                           "--location sim-1 --simulate=1A2B:3C02:2,1A2B:3CFF",
                                           false,
                                           {exitstatus::kSuccess},
                                           0x3C02}),
    [](const ::testing::TestParamInfo<SharedBootloaderCase>& info) {
      return std::string(info.param.name);
    });

// --all gives each tablet the notes the one-tablet run gives: the tablet and its image, and
// after a failure where the tablet stands, each under the tablet's location.
TEST_F(MultiTabletRunTest, EveryTabletOfAllHasTheNotesOfAOneTabletRun) {
  Start("--sim-count 2 --all --sim-faulty 1 --sim-unplug-at-record 100");
  EXPECT_EQ(RunAllTablets(*m_setup, m_options, nullptr, m_events), exitstatus::kSomeTabletsFailed);
  const auto has = [&](const std::string& location, const std::string& text) {
    for (const auto& note : m_events.Of("note", location)) {
      if (note.text.find(text) != std::string::npos)
        return true;
    }
    return false;
  };
  for (const char* location : {"sim-0", "sim-1"}) {
    EXPECT_TRUE(has(location, "tablet found: 1A2B:3C0")) << location;
    EXPECT_TRUE(has(location, "bootloader found: 1A2B:3CFF")) << location;
  }
  EXPECT_TRUE(has("sim-1", "the tablet went away during the update"));
  EXPECT_FALSE(has("sim-0", "the tablet went away during the update"));
}

TEST_F(MultiTabletRunTest, ARowBeyondTheListIsAnUnusableCommandLine) {
  Start("--sim-count 2 --sim-in-bootloader --all --row 3");
  EXPECT_EQ(RunAllTablets(*m_setup, m_options, nullptr, m_events), kExitUsage);
  ASSERT_EQ(m_events.Of("error").size(), 1u);
  EXPECT_EQ(m_events.Of("error")[0].text, "--row 3: config.ini has 2 rows");
  EXPECT_EQ(CountersOf(0).erases + CountersOf(1).erases, 0u);
}

// A device of the bootloader identity whose reports are not the bootloader's 64 bytes (qemu's
// mouse, a keyboard): no tablet to any runner, and each says why it was not taken.
class ForeignDeviceTest : public MultiTabletRunTest {
 protected:
  // A mouse: it answers nothing.
  struct Mouse final : IVirtualHidDevice {
    void OnOutputReport(const std::string&, const uint8_t*) override {}
    bool OnGetIndexedString(const std::string&, int, uint8_t*, size_t) override { return false; }
  };
  // Plugs a mouse with the bootloader identity 1a2b:3cff at `location`.
  std::string PlugMouse(const std::string& location) {
    auto* bus = dynamic_cast<VirtualHidBus*>(&m_setup->Backend());
    EXPECT_NE(bus, nullptr);
    const std::string path = MakeVirtualHidPath(0x1A2B, 0x3CFF, 0, 77);
    VirtualHidTraits mouse;
    mouse.reports = {4, 0, false};
    EXPECT_TRUE(bus->Plug(path, 0x1A2B, 0x3CFF, std::make_shared<Mouse>(), location, mouse));
    return path;
  }
  bool NoteNames(const std::string& text) {
    for (const auto& note : m_events.Of("note")) {
      if (note.text.find(text) != std::string::npos)
        return true;
    }
    return false;
  }
};

TEST_F(ForeignDeviceTest, IsNoTabletToListUpdateAllOrUpdateOne) {
  const char* runs[] = {"--list", "--all", ""};
  for (const char* run : runs) {
    SCOPED_TRACE(run);
    m_events.Clear();
    Start(std::string("--sim-count 1 ") + kNothingFound + " " + run);
    TabletAt(0).PullOut();
    const std::string mouse = PlugMouse("usb-9");
    const int status = std::string(run) == "--list" ? RunTabletList(*m_setup, m_options, m_events)
                       : std::string(run) == "--all"
                           ? RunAllTablets(*m_setup, m_options, nullptr, m_events)
                           : RunOneTablet(*m_setup, m_options, nullptr, m_events);
    EXPECT_EQ(status, exitstatus::kNoDevice);
    EXPECT_TRUE(m_events.Of("tablet").empty());
    EXPECT_TRUE(NoteNames(mouse + " (1A2B:3CFF) has input reports of 4 bytes and output reports "
                                  "of 0 bytes"));
  }
}

TEST_F(ForeignDeviceTest, ThatAppearsForTheRestartIsNamedAsRefused) {
  // The tablet restarts into a bootloader config.ini does not know; the mouse at its place
  // shows the one awaited.
  Start(std::string("--simulate=1A2B:3C01:2,1A2B:3DFF ") + kNothingFound + " --location sim-0",
        "--zero-delay --no-progress");
  const std::string mouse = PlugMouse("sim-0");
  EXPECT_EQ(RunOneTablet(*m_setup, m_options, nullptr, m_events), exitstatus::kNoDevice);
  EXPECT_TRUE(
      NoteNames("was asked to restart into its bootloader; a device with the bootloader "
                "identity 1A2B:3CFF (any interface) appeared at location sim-0"));
  EXPECT_TRUE(NoteNames("\n  " + mouse + " (1A2B:3CFF) has input reports of 4 bytes"));
  EXPECT_FALSE(NoteNames("no bootloader"));
}

TEST(ConsoleRunOptionsTest, UnusableCombinationsAreRefused) {
  FrontEndProgram program;
  program.console = true;
  const char* refused[] = {
      "--list --all",
      "--all --location sim-1",
      "--list --image x.hex",
      "--sim-count 2",
      "--simulate --sim-count 2 --sim-faulty 2",
      "--sim-faulty 0",
      "--simulate --sim-count 0",
      "--simulate --sim-count 128",
      "--watch --all",
      "--watch --list",
      "--watch --no-confirm",
      "--check-image a.hex --all",
      "--check-image a.hex --image b.hex",
      "--check-image a.hex --location sim-1",
      "--list --row 1",
      "--row 0",
  };
  for (const char* args : refused) {
    FrontEndOptions options;
    const FrontEndParse parse = ParseFrontEndOptions(Words(args), program, &options);
    EXPECT_FALSE(parse.proceed) << args;
    EXPECT_EQ(parse.exitCode, kExitUsage) << args;
  }
  // An empty file name (an unset variable in a script) would otherwise start an update.
  FrontEndOptions unnamed;
  EXPECT_FALSE(ParseFrontEndOptions({"--check-image", ""}, program, &unnamed).proceed);
  FrontEndOptions options;
  ASSERT_TRUE(ParseFrontEndOptions(Words("--simulate --sim-count 127 --sim-faulty 7 --all --json "
                                         "--strict --image a.hex"),
                                   program, &options)
                  .proceed);
  EXPECT_EQ(options.simulate.count, 127u);
  EXPECT_EQ(options.simulate.faultyIndex, 7);
  EXPECT_TRUE(options.run.all && options.run.json && options.run.strict);
  EXPECT_EQ(options.run.imageFile, "a.hex");
  // The window programs do not take them (they pass over what they do not know).
  program.console = false;
  FrontEndOptions window;
  ParseFrontEndOptions(Words("--all --json"), program, &window);
  EXPECT_FALSE(window.run.all);
  EXPECT_FALSE(window.run.json);
}
}  // namespace
