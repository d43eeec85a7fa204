// The console program's runs over several simulated tablets, in process: listing, one tablet
// chosen by location, all at once (two models sharing one bootloader identity, one faulty
// tablet), image files and the strict mode. The tablets' flash shows which image each got.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/ExitStatus.h"
#include "app/cli/MultiTabletRun.h"
#include "app/cli/TabletListing.h"
#include "app/frontend/FrontEndSetup.h"
#include "hex/HexManager.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "link/Frame.h"
#include "sim/VirtualTablet.h"
#include "tests/app/RecordingEvents.h"
#include "tests/app/TestSupport.h"

namespace {
// Two models that share one bootloader identity, as the shipped config.ini has them.
const char kRow3c01[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";
const char kRow3c02[] = "0x1A2B,0x3C02,2,0x1A2B,0x3CFF,-1";
const char kQuick[] = "--simulate --zero-delay --time-scale 50 --no-progress";

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find(' ', at);
    const std::string word = text.substr(at, end == std::string::npos ? end : end - at);
    if (!word.empty())
      words.push_back(word);
    if (end == std::string::npos)
      break;
    at = end + 1;
  }
  return words;
}

struct ImageCheck {
  uint32_t start = 0;
  uint32_t length = 0;
  uint16_t crc = 0;
};

ImageCheck CheckOf(const HexLineList& lines) {
  CHexManager hex;
  hex.m_hexLines = lines;
  ImageCheck check;
  EXPECT_TRUE(hex.VerifyFlash(&check.start, &check.length, &check.crc));
  return check;
}

ImageCheck LibraryImageOf(int pid) {
  HexLineList lines;
  const int index = Vbl_SetTabletType(0x1A2B, pid, 2, 0);
  EXPECT_GE(index, 0);
  EXPECT_GT(Vbl_GetAsciiData(index, &lines), 0);
  return CheckOf(lines);
}

class MultiTabletRunTest : public ::testing::Test {
 protected:
  // Parses the console program's options (with --config of the two-model list) and sets up
  // the simulated tablets.
  void Start(const std::string& args) {
    FrontEndProgram program;
    program.name = "VarnBootLoaderCli";
    program.console = true;
    const FrontEndParse parse = ParseFrontEndOptions(
        Words("--config " + m_config.Path() + " " + kQuick + " " + args), program, &m_options);
    ASSERT_TRUE(parse.proceed) << parse.output;
    m_setup = std::make_unique<FrontEndSetup>(m_options);
    std::string error;
    ASSERT_TRUE(m_setup->Init(&error)) << error;
  }
  VirtualTablet& TabletAt(size_t i) { return *m_setup->Tablets().at(i); }
  SimBootloaderCounters CountersOf(size_t i) {
    SimBootloaderCounters counters;
    TabletAt(i).With([&](SimTablet& t) { counters = t.Bootloader().Counters(); });
    return counters;
  }
  // Whether tablet i's flash holds exactly the image with this check over its range.
  bool FlashHolds(size_t i, const ImageCheck& image) {
    uint16_t crc = 0;
    TabletAt(i).With(
        [&](SimTablet& t) { crc = t.Bootloader().FlashCrc(image.start, image.length); });
    return crc == image.crc;
  }

  TempConfig m_config{ProductsIni({kRow3c01, kRow3c02})};
  FrontEndOptions m_options;
  std::unique_ptr<FrontEndSetup> m_setup;
  RecordingEvents m_events;
};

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

TEST_F(MultiTabletRunTest, ListsTabletsInTheirBootloaderAndFiltersByLocation) {
  Start("--sim-count 2 --sim-in-bootloader --list --location sim-1");
  EXPECT_EQ(RunTabletList(*m_setup, m_options, m_events), exitstatus::kSuccess);
  const auto tablets = m_events.Of("tablet");
  ASSERT_EQ(tablets.size(), 1u);
  EXPECT_EQ(tablets[0].location, "sim-1");
  EXPECT_TRUE(tablets[0].tablet.bootloader);
  EXPECT_EQ(tablets[0].tablet.productId, 0x3CFF);
  EXPECT_EQ(tablets[0].tablet.interfaceNumber, -1);
}

TEST_F(MultiTabletRunTest, ListingNothingPresentIsStatusFour) {
  Start("--sim-count 1 --list --location sim-5");
  EXPECT_EQ(RunTabletList(*m_setup, m_options, m_events), exitstatus::kNoDevice);
  EXPECT_TRUE(m_events.Of("tablet").empty());
  ASSERT_EQ(m_events.Of("error").size(), 1u);
  EXPECT_EQ(m_events.Of("error")[0].text, "no configured tablet present at sim-5");
}

TEST_F(MultiTabletRunTest, AllUpdatesEachTabletWithItsOwnImageAndContainsOneFailure) {
  // sim-0 and sim-2 are the first model, sim-1 the second; all three come back as 1a2b:3cff.
  // sim-2 answers a wrong checksum.
  Start("--sim-count 3 --all --sim-faulty 2 --sim-wrong-crc");
  EXPECT_EQ(RunAllTablets(*m_setup, m_options, nullptr, m_events), exitstatus::kSomeTabletsFailed);

  const auto summaries = m_events.Of("summary");
  ASSERT_EQ(summaries.size(), 3u);
  const int expected[] = {exitstatus::kSuccess, exitstatus::kSuccess,
                          exitstatus::kVerificationFailed};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(summaries[i].location, "sim-" + std::to_string(i));
    EXPECT_EQ(summaries[i].status, expected[i]) << summaries[i].text;
  }
  ASSERT_EQ(m_events.Of("finished").size(), 1u);
  EXPECT_EQ(m_events.Of("finished")[0].status, exitstatus::kSomeTabletsFailed);

  const ImageCheck first = LibraryImageOf(0x3C01);
  const ImageCheck second = LibraryImageOf(0x3C02);
  ASSERT_NE(first.crc, second.crc);
  EXPECT_TRUE(FlashHolds(0, first));
  EXPECT_TRUE(FlashHolds(1, second));
  EXPECT_FALSE(FlashHolds(1, first));
  EXPECT_TRUE(FlashHolds(2, first));  // programmed right; only its answer was wrong
  // Every status line of a tablet carries its location.
  for (const auto& e : m_events.Of("status"))
    EXPECT_TRUE(e.location == "sim-0" || e.location == "sim-1" || e.location == "sim-2");
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(CountersOf(i).erases, 1u) << i;
}

TEST_F(MultiTabletRunTest, AllReportsEveryTabletWhenAllSucceed) {
  Start("--sim-count 2 --all");
  EXPECT_EQ(RunAllTablets(*m_setup, m_options, nullptr, m_events), exitstatus::kSuccess);
  for (const auto& s : m_events.Of("summary"))
    EXPECT_EQ(s.text, "Burn success.");
  EXPECT_EQ(m_events.Of("outcome").size(), 2u);
}

TEST_F(MultiTabletRunTest, ATabletPulledOutDoesNotDisturbTheOthers) {
  Start("--sim-count 3 --all --sim-faulty 1 --sim-unplug-at-record 100");
  EXPECT_EQ(RunAllTablets(*m_setup, m_options, nullptr, m_events), exitstatus::kSomeTabletsFailed);
  const auto summaries = m_events.Of("summary");
  ASSERT_EQ(summaries.size(), 3u);
  EXPECT_EQ(summaries[0].status, exitstatus::kSuccess);
  EXPECT_EQ(summaries[1].status, exitstatus::kDeviceLost);
  EXPECT_EQ(summaries[2].status, exitstatus::kSuccess);
}

TEST_F(MultiTabletRunTest, ATabletThatGivesUpDoesNotDisturbTheOthers) {
  Start("--sim-count 3 --all --sim-faulty 0 --sim-silent-at-command 3");
  EXPECT_EQ(RunAllTablets(*m_setup, m_options, nullptr, m_events), exitstatus::kSomeTabletsFailed);
  const auto summaries = m_events.Of("summary");
  ASSERT_EQ(summaries.size(), 3u);
  EXPECT_EQ(summaries[0].status, exitstatus::kProgramFlashGiveUp);
  EXPECT_EQ(summaries[1].status, exitstatus::kSuccess);
  EXPECT_EQ(summaries[2].status, exitstatus::kSuccess);
  EXPECT_TRUE(FlashHolds(1, LibraryImageOf(0x3C02)));
}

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

TEST_F(MultiTabletRunTest, ALocationWithoutTabletFindsNothing) {
  Start("--sim-count 2 --location 1-9");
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

TEST_F(MultiTabletRunTest, StrictEndsBeforeTheEraseWhenBootInfoIsNotAccepted) {
  Start("--strict --sim-nonsupport");
  EXPECT_EQ(RunOneTablet(*m_setup, m_options, nullptr, m_events), exitstatus::kNotAccepted);
  const SimBootloaderCounters counters = CountersOf(0);
  EXPECT_EQ(counters.framesByCommand[READ_BOOT_INFO], 1u);
  EXPECT_EQ(counters.framesByCommand[ERASE_FLASH], 0u);
  EXPECT_EQ(counters.erases, 0u);
}

TEST_F(MultiTabletRunTest, WithoutStrictANonsupportTabletIsStillUpdated) {
  Start("--sim-nonsupport");
  EXPECT_EQ(RunOneTablet(*m_setup, m_options, nullptr, m_events), exitstatus::kSuccess);
  EXPECT_EQ(CountersOf(0).erases, 1u);
}

TEST_F(MultiTabletRunTest, StrictSendsNoRunApplicationAfterAFailedVerification) {
  Start("--strict --sim-wrong-crc");
  EXPECT_EQ(RunOneTablet(*m_setup, m_options, nullptr, m_events), exitstatus::kVerificationFailed);
  EXPECT_EQ(CountersOf(0).framesByCommand[RUN_APPLICATION], 0u);
  TabletAt(0).With([](SimTablet& t) {
    EXPECT_EQ(t.Mode(), SimMode::kBootloader);
    EXPECT_EQ(t.Counters().applicationStarts, 0u);
  });
}

TEST_F(MultiTabletRunTest, WithoutStrictAFailedVerificationStillStartsTheFirmware) {
  Start("--sim-wrong-crc");
  EXPECT_EQ(RunOneTablet(*m_setup, m_options, nullptr, m_events), exitstatus::kVerificationFailed);
  EXPECT_EQ(CountersOf(0).framesByCommand[RUN_APPLICATION], 1u);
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
  };
  for (const char* args : refused) {
    FrontEndOptions options;
    const FrontEndParse parse = ParseFrontEndOptions(Words(args), program, &options);
    EXPECT_FALSE(parse.proceed) << args;
    EXPECT_EQ(parse.exitCode, kExitUsage) << args;
  }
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
