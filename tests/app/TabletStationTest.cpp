// The station (--watch) over simulated tablets plugged in and out while it runs, in process:
// each tablet plugged in is updated once, several at once, a faulty one is told and left alone,
// and a tablet is updated again only after it was unplugged.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "app/cli/ExitStatus.h"
#include "app/cli/runners/TabletStation.h"
#include "app/dialog/StatusTexts.h"
#include "link/Frame.h"
#include "link/hid/virtual/VirtualHidBus.h"
#include "tests/app/SimulatedTabletsTest.h"

namespace {
class TabletStationTest : public SimulatedTabletsTest {
 protected:
  ~TabletStationTest() override { StopStation(); }

  // Sets up the tablets, pulls out those `unplugged`, and starts the station.
  void StartStation(const std::string& args, std::initializer_list<size_t> unplugged = {},
                    const char* base = kQuick) {
    Start(args + " --watch", base);
    for (size_t i : unplugged)
      TabletAt(i).PullOut();
    m_station = std::make_unique<TabletStation>(*m_setup, m_options, nullptr, m_events);
    m_thread = std::thread([this] { m_status = m_station->Run(); });
    ASSERT_TRUE(m_events.WaitFor("watching", "", 1));
  }
  // Stops the station (no tablet is being updated then) and returns its status.
  int StopStation() {
    if (!m_thread.joinable())
      return m_status;
    m_station->Stop();
    m_thread.join();
    return m_status;
  }
  // Waits for the n-th summary of the tablet at sim-i and returns its status.
  int SummaryOf(size_t i, size_t n = 1) {
    const std::string location = "sim-" + std::to_string(i);
    if (!m_events.WaitFor("summary", location, n))
      return -1;
    return m_events.Of("summary", location).at(n - 1).status;
  }
  // The first event of `kind` for sim-i, as its index among all events.
  size_t FirstIndexOf(const std::string& kind, size_t i) {
    const auto all = m_events.All();
    for (size_t k = 0; k < all.size(); ++k) {
      if (all[k].kind == kind && all[k].location == "sim-" + std::to_string(i))
        return k;
    }
    return all.size();
  }
  // One look more of the station at the bus: a tablet plugged in at sim-i, updated and told.
  void PlugAndAwait(size_t i, size_t n = 1) {
    TabletAt(i).PlugIn(SimMode::kNormal);
    EXPECT_EQ(SummaryOf(i, n), exitstatus::kSuccess) << "sim-" << i << ": " << CommandsOf(i);
  }

  VirtualHidBus& Bus() { return dynamic_cast<VirtualHidBus&>(m_setup->Backend()); }
  // A device that answers nothing.
  struct Mute final : IVirtualHidDevice {
    void OnOutputReport(const std::string&, const uint8_t*) override {}
    bool OnGetIndexedString(const std::string&, int, uint8_t*, size_t) override { return false; }
  };
  // Plugs in a mouse that shows the bootloader identity 1a2b:3cff: no tablet.
  void PlugMouse() {
    VirtualHidTraits mouse;
    mouse.reports = {4, 0, false};
    ASSERT_TRUE(Bus().Plug(MakeVirtualHidPath(0x1A2B, 0x3CFF, 0, 77), 0x1A2B, 0x3CFF,
                           std::make_shared<Mute>(), "usb-9", mouse));
  }
  // Plugs in the request interface of a tablet of the first model where the system tells no
  // location: the station leaves it alone and says so.
  void PlugUnlocated(uint32_t instance) {
    ASSERT_TRUE(Bus().Plug(MakeVirtualHidPath(0x1A2B, 0x3C01, 2, instance), 0x1A2B, 0x3C01,
                           std::make_shared<Mute>()));
  }
  // Whether the bootloader of sim-i was asked READ_BOOT_INFO after its first RUN_APPLICATION.
  bool AskedAfterRunApplication(size_t i) {
    bool asked = false;
    TabletAt(i).With([&](SimTablet& t) {
      bool run = false;
      for (uint8_t code : t.Bootloader().CommandHistory()) {
        asked = asked || (run && code == READ_BOOT_INFO);
        run = run || code == RUN_APPLICATION;
      }
    });
    return asked;
  }

  std::unique_ptr<TabletStation> m_station;
  std::thread m_thread;
  int m_status = -1;
};

TEST_F(TabletStationTest, TabletsPluggedInOneAfterAnotherAreEachUpdatedOnce) {
  StartStation("--sim-count 3", {1, 2});
  EXPECT_EQ(SummaryOf(0), exitstatus::kSuccess) << CommandsOf(0);
  // Each arrival makes the station look at the whole bus again; the tablets that came back
  // after their update and stay plugged in are not updated again.
  PlugAndAwait(1);
  PlugAndAwait(2);
  EXPECT_EQ(StopStation(), exitstatus::kSuccess);

  const ImageCheck images[] = {LibraryImageOf(0x3C01), LibraryImageOf(0x3C02)};
  for (size_t i = 0; i < 3; ++i) {
    const std::string location = "sim-" + std::to_string(i);
    EXPECT_EQ(m_events.Of("summary", location).size(), 1u) << location;
    EXPECT_EQ(CountersOf(i).erases, 1u) << location << ": " << CommandsOf(i);
    EXPECT_TRUE(FlashHolds(i, images[i % 2])) << location;
    TabletAt(i).With([&](SimTablet& t) {
      EXPECT_EQ(t.Mode(), SimMode::kNormal) << location;
      EXPECT_EQ(t.Counters().bootloaderRequests, 1u) << location;
    });
  }
  // Tablets plugged in one at a time are updated one at a time: each began after the one
  // before had ended.
  EXPECT_GT(FirstIndexOf("status", 1), FirstIndexOf("summary", 0));
  EXPECT_GT(FirstIndexOf("status", 2), FirstIndexOf("summary", 1));
  const auto ended = m_events.Of("station-ended");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].text, "3 0");
}

TEST_F(TabletStationTest, TabletsThatArriveTogetherAreUpdatedAtOnceAndAFaultyOneIsLeftAlone) {
  // sim-1 answers a wrong CRC; sim-3 comes later, and its arrival makes the station look at
  // the three left plugged in once more. At the tablets' own pace, an update lasts far longer
  // than the start of three threads.
  StartStation("--sim-count 4 --sim-faulty 1 --sim-wrong-crc", {3}, kTabletPace);
  EXPECT_EQ(SummaryOf(0), exitstatus::kSuccess) << CommandsOf(0);
  EXPECT_EQ(SummaryOf(1), exitstatus::kVerificationFailed) << CommandsOf(1);
  EXPECT_EQ(SummaryOf(2), exitstatus::kSuccess) << CommandsOf(2);
  // All three were under way before the first of them ended.
  const size_t firstEnd = std::min(
      {FirstIndexOf("summary", 0), FirstIndexOf("summary", 1), FirstIndexOf("summary", 2)});
  for (size_t i = 0; i < 3; ++i)
    EXPECT_LT(FirstIndexOf("status", i), firstEnd) << "sim-" << i;

  PlugAndAwait(3);
  EXPECT_EQ(StopStation(), exitstatus::kSomeTabletsFailed);
  // The faulty tablet was told once and not retried.
  EXPECT_EQ(m_events.Of("summary", "sim-1").size(), 1u);
  EXPECT_EQ(CountersOf(1).erases, 1u) << CommandsOf(1);
  const auto ended = m_events.Of("station-ended");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].status, exitstatus::kSomeTabletsFailed);
  EXPECT_EQ(ended[0].text, "4 1");
}

TEST_F(TabletStationTest, AFaultyTabletPluggedInAgainIsUpdatedAgain) {
  // Its firmware started after the failed verification reports the image's release: only
  // --reinstall programs it again.
  StartStation("--sim-count 1 --sim-wrong-crc --reinstall");
  EXPECT_EQ(SummaryOf(0), exitstatus::kVerificationFailed) << CommandsOf(0);
  // Out and in again at once: the station may see the removal and the arrival in one look,
  // when the tablet is listed at its place as before.
  TabletAt(0).PullOut();
  TabletAt(0).PlugIn(SimMode::kNormal);
  EXPECT_EQ(SummaryOf(0, 2), exitstatus::kVerificationFailed) << CommandsOf(0);
  EXPECT_EQ(StopStation(), exitstatus::kSomeTabletsFailed);
  EXPECT_EQ(m_events.Of("summary", "sim-0").size(), 2u);
  TabletAt(0).With([](SimTablet& t) { EXPECT_EQ(t.Counters().bootloaderRequests, 2u); });
}

// A tablet that already runs the image's release is told once and left alone until it is
// unplugged; plugged in again, it is looked at again.
TEST_F(TabletStationTest, AnUpToDateTabletIsLeftAloneUntilUnplugged) {
  StartStation("--sim-count 2 --sim-release 1.01,1.00", {1});
  EXPECT_EQ(SummaryOf(0), exitstatus::kSuccess);
  EXPECT_EQ(m_events.Of("summary", "sim-0").at(0).text, "up to date (release 1.01)");
  // Another tablet's update: the station looks at the bus again meanwhile.
  PlugAndAwait(1);
  EXPECT_EQ(m_events.Of("summary", "sim-1").at(0).text, text::kBurnSuccess);
  EXPECT_EQ(m_events.Of("summary", "sim-0").size(), 1u);
  TabletAt(0).PullOut();
  TabletAt(0).PlugIn(SimMode::kNormal);
  EXPECT_EQ(SummaryOf(0, 2), exitstatus::kSuccess);
  EXPECT_EQ(StopStation(), exitstatus::kSuccess);
  TabletAt(0).With([](SimTablet& t) { EXPECT_EQ(t.Counters().bootloaderRequests, 0u); });
}

TEST_F(TabletStationTest, AVerifiedTabletThatComesBackIsNotUpdatedAgain) {
  // sim-0 comes back after its update; sim-1 never does (its return is not seen, status 17).
  // Both then leave the bus and come back in normal mode, as after a USB reset, a glitch or a
  // return slower than the wait for it, running the image's release: each is known by its
  // serial number and that release, and left alone.
  StartStation("--sim-count 2 --sim-faulty 1 --sim-no-return");
  EXPECT_EQ(SummaryOf(0), exitstatus::kSuccess) << CommandsOf(0);
  EXPECT_EQ(SummaryOf(1), exitstatus::kNotBack) << CommandsOf(1);
  TabletAt(1).With([](SimTablet& t) { t.SetFirmwareRelease(0x0101); });  // its new firmware ran
  for (size_t i = 0; i < 2; ++i) {
    const std::string location = "sim-" + std::to_string(i);
    TabletAt(i).PullOut();
    TabletAt(i).PlugIn(SimMode::kNormal);
    EXPECT_TRUE(m_events.WaitForText("status", location, "left alone")) << location;
  }
  EXPECT_EQ(StopStation(), exitstatus::kSomeTabletsFailed);
  for (size_t i = 0; i < 2; ++i) {
    const std::string location = "sim-" + std::to_string(i);
    EXPECT_EQ(m_events.Of("summary", location).size(), 1u) << location;
    EXPECT_EQ(CountersOf(i).erases, 1u) << location << ": " << CommandsOf(i);
  }
}

TEST_F(TabletStationTest, ATabletFoundInItsBootloaderIsKnownByTheSerialItCameBackWith) {
  // Its row named: both rows share the bootloader's identity.
  StartStation("--sim-count 1 --sim-in-bootloader --row 1");
  EXPECT_EQ(SummaryOf(0), exitstatus::kSuccess) << CommandsOf(0);
  TabletAt(0).PullOut();
  TabletAt(0).PlugIn(SimMode::kNormal);
  EXPECT_TRUE(m_events.WaitForText("status", "sim-0", "(serial VARN0000): left alone"));
  EXPECT_EQ(StopStation(), exitstatus::kSuccess);
  EXPECT_EQ(m_events.Of("summary", "sim-0").size(), 1u);
  EXPECT_EQ(CountersOf(0).erases, 1u) << CommandsOf(0);
}

TEST_F(TabletStationTest, ATabletSwappedInWhileTheLastOneRestartsIsUpdatedAsANewTablet) {
  // sim-0 and sim-1 never come back by themselves: while each one's return is awaited, the
  // operator pulls it out and plugs the next tablet in at its place: at sim-0 one of the same
  // model, at sim-1 one of the other.
  StartStation("--sim-count 2 --sim-no-return");
  struct Swap {
    const char* serial;
    uint16_t productId;
    const char* identity;
  };
  const Swap swaps[] = {{"NEXT0000", 0x3C01, "1A2B:3C01"}, {"NEXT0001", 0x3C01, "1A2B:3C01"}};
  std::vector<VirtualTablet*> next;
  for (size_t i = 0; i < 2; ++i) {
    const std::string location = "sim-" + std::to_string(i);
    ASSERT_TRUE(m_events.WaitForText("status", location, text::kBurnSuccess));
    next.push_back(&SwapIn(i, swaps[i].serial, swaps[i].productId));
  }
  for (size_t i = 0; i < 2; ++i) {
    const std::string location = "sim-" + std::to_string(i);
    // The pulled tablet is named as such, not confirmed by the other's arrival.
    EXPECT_EQ(SummaryOf(i), exitstatus::kNotBack) << CommandsOf(i);
    const auto restarts = m_events.Of("restart", location);  // the pulled one's first
    ASSERT_FALSE(restarts.empty()) << location;
    EXPECT_FALSE(restarts[0].confirmed);
    EXPECT_NE(restarts[0].text.find("pulled out before its return was seen"), std::string::npos)
        << restarts[0].text;
    EXPECT_NE(restarts[0].text.find(std::string("another tablet ") + swaps[i].identity +
                                    " (serial " + swaps[i].serial + ")"),
              std::string::npos)
        << restarts[0].text;
    // The next tablet is updated as the new tablet it is.
    EXPECT_EQ(SummaryOf(i, 2), exitstatus::kSuccess) << location;
    next[i]->With(
        [&](SimTablet& t) { EXPECT_EQ(t.Bootloader().Counters().erases, 1u) << location; });
    // Each summary names the tablet it tells, the pulled one and the next one.
    const auto summaries = m_events.Of("summary", location);
    ASSERT_EQ(summaries.size(), 2u) << location;
    EXPECT_EQ(summaries[0].tablet.serial, "VARN000" + std::to_string(i));
    EXPECT_EQ(summaries[1].tablet.serial, swaps[i].serial);
  }
  EXPECT_EQ(StopStation(), exitstatus::kSomeTabletsFailed);
}

TEST_F(TabletStationTest, TheDialogDoesNotActWhileTheReturnIsAwaited) {
  // Every RUN_APPLICATION is lost: the bootloader stays while its return is awaited, and goes
  // and comes back meanwhile (a USB reset). The dialog, whose update has ended, must not
  // connect to it again nor write its status over the outcome.
  StartStation("--sim-count 1 --sim-lost-run-application 9");
  ASSERT_TRUE(m_events.WaitForText("status", "sim-0", text::kBurnSuccess));
  ASSERT_TRUE(TabletAt(0).WaitForMode(SimMode::kBootloader, std::chrono::seconds(60)));
  TabletAt(0).PullOut();
  TabletAt(0).PlugIn(SimMode::kBootloader);
  EXPECT_EQ(SummaryOf(0), exitstatus::kNotBack) << CommandsOf(0);
  EXPECT_FALSE(AskedAfterRunApplication(0)) << CommandsOf(0);
  const auto statuses = m_events.Of("status", "sim-0");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back().text, text::kBurnSuccess);
  EXPECT_EQ(StopStation(), exitstatus::kSomeTabletsFailed);
}

TEST_F(TabletStationTest, OnlyTheWatchedLocationIsUpdated) {
  StartStation("--sim-count 2 --location sim-1", {1});
  PlugAndAwait(1);
  EXPECT_EQ(StopStation(), exitstatus::kSuccess);
  EXPECT_TRUE(m_events.Of("summary", "sim-0").empty());
  EXPECT_EQ(CountersOf(0).erases, 0u);
}
// A tablet plugged in already in its bootloader, whose identity both rows share: left alone
// (nothing sent, told by a note) unless --row names its row.
struct BootloaderArrival {
  const char* name;
  std::string args;
  int status;
};
void PrintTo(const BootloaderArrival& value, std::ostream* out) {
  *out << value.name;
}

class StationBootloaderTest : public TabletStationTest,
                              public ::testing::WithParamInterface<BootloaderArrival> {};

TEST_P(StationBootloaderTest, IsUpdatedOnlyWithItsRowKnown) {
  const BootloaderArrival& c = GetParam();
  StartStation("--sim-count 1 --sim-in-bootloader " + c.args, {}, "--zero-delay --no-progress");
  EXPECT_EQ(SummaryOf(0), c.status) << CommandsOf(0);
  if (c.status == exitstatus::kAmbiguousBootloader) {
    EXPECT_EQ(CommandsOf(0), "");
    bool named = false;
    for (const auto& note : m_events.Of("note", "sim-0"))
      named = named || note.text.find("is that of rows 1 and 2") != std::string::npos;
    EXPECT_TRUE(named);
  } else {
    EXPECT_TRUE(FlashHolds(0, LibraryImageOf(0x3C02)));
  }
  // Told once, and left alone while it stays.
  EXPECT_EQ(StopStation(), c.status == 0 ? exitstatus::kSuccess : exitstatus::kSomeTabletsFailed);
  EXPECT_EQ(m_events.Of("summary", "sim-0").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, StationBootloaderTest,
    ::testing::Values(BootloaderArrival{"NoRowNamed", "--simulate=1A2B:3C02:2,1A2B:3CFF",
                                        exitstatus::kAmbiguousBootloader},
                      BootloaderArrival{"RowNamed", "--simulate=1A2B:3C02:2,1A2B:3CFF --row 2",
                                        exitstatus::kSuccess}),
    [](const ::testing::TestParamInfo<BootloaderArrival>& info) {
      return std::string(info.param.name);
    });

TEST_F(TabletStationTest, ATabletThatLeftDuringItsUpdateIsANewBoardWhenItsBootloaderComesBack) {
  // sim-1, of the second model, is pulled out while it is programmed, and comes back in its
  // bootloader at the same place. Nothing tells it from another board plugged in there: its
  // bootloader identity, which both rows share, does not name its model.
  StartStation("--sim-count 2 --sim-faulty 1 --sim-unplug-at-record 100", {0});
  EXPECT_EQ(SummaryOf(1), exitstatus::kDeviceLost) << CommandsOf(1);
  TabletAt(1).With([](SimTablet& t) { t.SetFaults(SimFaults()); });
  TabletAt(1).PlugIn(SimMode::kBootloader);
  EXPECT_EQ(SummaryOf(1, 2), exitstatus::kAmbiguousBootloader) << CommandsOf(1);
  EXPECT_EQ(CountersOf(1).erases, 1u) << CommandsOf(1);
  StopStation();
}

// What to do next is told as a station's operator does it: unplug the tablet and plug it in
// again, not run the program again; each sentence says it once.
struct OperatorCase {
  const char* name;
  std::string args;
  int status;
  std::string said;  // a note of the tablet says this
};
void PrintTo(const OperatorCase& value, std::ostream* out) {
  *out << value.name;
}

class StationOperatorTest : public TabletStationTest,
                            public ::testing::WithParamInterface<OperatorCase> {};

TEST_P(StationOperatorTest, NotesTellTheOperatorToPlugTheTabletInAgain) {
  const OperatorCase& c = GetParam();
  StartStation("--sim-count 2 --sim-faulty 1 " + c.args, {0});
  EXPECT_EQ(SummaryOf(1), c.status) << CommandsOf(1);
  bool told = false;
  for (const std::string kind : {"note", "error", "restart"}) {
    for (const auto& e : m_events.Of(kind, "sim-1")) {
      EXPECT_EQ(e.text.find("VarnBootLoaderCli again"), std::string::npos) << e.text;
      EXPECT_EQ(e.text.find("again and unplug"), std::string::npos) << e.text;
      told = told || e.text.find(c.said) != std::string::npos;
    }
  }
  EXPECT_TRUE(told) << c.said;
  StopStation();
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StationOperatorTest,
    ::testing::Values(
        OperatorCase{"GivenUp", "--sim-silent-at-command 3", exitstatus::kProgramFlashGiveUp,
                     "unplug the tablet and plug it in again: the station finishes the update"},
        OperatorCase{"PulledOut", "--sim-unplug-at-record 100", exitstatus::kDeviceLost,
                     "Plug it in again: the station finishes the update"},
        OperatorCase{"VerificationFailed", "--sim-wrong-crc", exitstatus::kVerificationFailed,
                     "Unplug the tablet and plug it in again: the station programs it anew"}),
    [](const ::testing::TestParamInfo<OperatorCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(TabletStationTest, AnotherBoardInItsBootloaderWhereATabletLeftDuringItsUpdateIsLeftAlone) {
  // sim-1, of the second model, is pulled out while it is programmed; a board of the first
  // model, with a serial number of its own, is plugged in there in its bootloader.
  StartStation("--sim-count 2 --sim-faulty 1 --sim-unplug-at-record 100", {0});
  EXPECT_EQ(SummaryOf(1), exitstatus::kDeviceLost) << CommandsOf(1);
  PlugMouse();
  ASSERT_TRUE(m_events.WaitFor("note", "", 1));
  VirtualTablet& other = SwapIn(1, "OTHER0001", 0x3C01, SimMode::kBootloader);
  EXPECT_EQ(SummaryOf(1, 2), exitstatus::kAmbiguousBootloader);
  // Left alone in its bootloader, it is named by the serial number listed at its place.
  EXPECT_EQ(m_events.Of("summary", "sim-1").at(1).tablet.serial, "OTHER0001");
  uint32_t erases = 0;
  other.With([&](SimTablet& t) { erases = t.Bootloader().Counters().erases; });
  EXPECT_EQ(erases, 0u);
  StopStation();
}

TEST_F(TabletStationTest, ATabletThatLeftUpdatedNamesNoRowForTheNextAtItsPlace) {
  StartStation("--sim-count 2", {0});
  EXPECT_EQ(SummaryOf(1), exitstatus::kSuccess) << CommandsOf(1);
  // Unplugged once done; a board in its bootloader is plugged in there: another tablet.
  TabletAt(1).PullOut();
  TabletAt(1).PlugIn(SimMode::kBootloader);
  EXPECT_EQ(SummaryOf(1, 2), exitstatus::kAmbiguousBootloader) << CommandsOf(1);
  EXPECT_EQ(CountersOf(1).erases, 1u);
  StopStation();
}

TEST_F(TabletStationTest, ABoardPluggedInWhileTheLastOneRestartsIsNotTakenAsItsBootloader) {
  // sim-0's bootloader is slow to come (a PC installing its driver); meanwhile the operator
  // pulls it out and plugs in a board of the other model, already in its bootloader, with a
  // serial number of its own. That bootloader is not sim-0's: it does not get sim-0's image.
  StartStation("--sim-count 1 --sim-first-arrival-ms 600000 --arrival-wait 4");
  ASSERT_TRUE(m_events.WaitForText("status", "sim-0", text::kBootloaderMode));
  VirtualTablet& other = SwapIn(0, "OTHER0000", 0x3C02, SimMode::kBootloader);
  EXPECT_EQ(SummaryOf(0), exitstatus::kNoDevice);
  // Then it is a new tablet, whose model its bootloader cannot tell.
  EXPECT_EQ(SummaryOf(0, 2), exitstatus::kAmbiguousBootloader);
  other.With([&](SimTablet& t) { EXPECT_EQ(t.Bootloader().Counters().erases, 0u); });
  const auto notes = m_events.Of("note", "sim-0");
  EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const auto& note) {
    return note.text.find("shows the serial number OTHER0000, not VARN0000") != std::string::npos;
  }));
  StopStation();
}

TEST_F(TabletStationTest, ATabletOnItsWayOutIsNotUpdatedAgain) {
  StartStation("--sim-count 2", {0});
  EXPECT_EQ(SummaryOf(1), exitstatus::kSuccess) << CommandsOf(1);
  // The first removal of an unplug: the station looks at the bus while the tablet's other
  // interfaces are still listed. They are the tablet it has updated, not a new one.
  ASSERT_TRUE(Bus().Unplug(TabletAt(1).PathOf(SimMode::kNormal, 0)));
  // A tablet without a location is told by the look that lists it, after the tablets listed
  // before it have been started. The second one is listed by a look after the one that took
  // the removal.
  PlugUnlocated(90);
  ASSERT_TRUE(m_events.WaitFor("error", "", 1));
  PlugUnlocated(91);
  ASSERT_TRUE(m_events.WaitFor("error", "", 2));
  EXPECT_EQ(StopStation(), exitstatus::kSuccess);
  EXPECT_EQ(m_events.Of("found", "sim-1").size(), 1u);
  EXPECT_EQ(CountersOf(1).erases, 1u) << CommandsOf(1);
  const auto ended = m_events.Of("station-ended");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].text, "1 0");
}
}  // namespace
