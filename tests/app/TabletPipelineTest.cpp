// One tablet's update the same through every runner: the plain run, --json, --all and --watch
// are fed the same tablets, plugged in and swapped in the same order, and must end each tablet
// the same way and write the same image to the same tablet. The cases are where a tablet's
// identity (its location, row, serial number and release) decides what it gets.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/ExitStatus.h"
#include "app/cli/render/PlainRunText.h"
#include "app/cli/runners/MultiTabletRun.h"
#include "app/cli/runners/OneTabletRun.h"
#include "app/cli/runners/TabletStation.h"
#include "tests/app/SimulatedTabletsTest.h"

namespace {
enum class Runner { kPlain, kJson, kAll, kWatch };

std::string NameOf(Runner runner) {
  switch (runner) {
    case Runner::kPlain:
      return "Plain";
    case Runner::kJson:
      return "Json";
    case Runner::kAll:
      return "All";
    case Runner::kWatch:
      return "Watch";
  }
  return "";
}

// What one tablet at sim-i ends with, and what was written to it.
struct TabletEnd {
  int status;         // its outcome (-1: no update told, as a one-tablet run leaves it)
  bool restartAsked;  // whether it was asked to restart into its bootloader
  bool erased;        // whether it was erased
  uint16_t image;     // the normal-mode product whose library image its flash holds; 0: none
};

// Before a step: the tablet at sim-0 is replaced by another one.
struct Swap {
  bool swap = false;
  std::string serial;      // the new board's USB serial number (empty: none)
  uint16_t productId = 0;  // its normal-mode product
  SimMode mode = SimMode::kNormal;
};

struct Step {
  Swap before;
  // Each location's ending, sim-0 first. A one-tablet run updates the first tablet listed
  // only; the others must be left untouched by it.
  std::vector<TabletEnd> ends;
};

struct IdentityCase {
  const char* name;
  std::string args;
  std::vector<Step> steps;
};

constexpr uint16_t kModelA = 0x3C01;
constexpr uint16_t kModelB = 0x3C02;
constexpr int kNoUpdate = -1;
constexpr int kTabletNewer = ExitStatusOf(Outcome::kTabletNewer);

const IdentityCase kCases[] = {
    // Two models, the second newer than its image: the first is updated with its own image,
    // the second is refused before anything is sent to it.
    {"TwoModelsEachGetTheirOwnPlan",
     "--sim-count 2 --sim-release 1.00,1.05",
     {{{}, {{exitstatus::kSuccess, true, true, kModelA}, {kTabletNewer, false, false, 0}}}}},
    // Many firmwares give every unit the same serial number: a second unit with it, at the
    // old release, is another tablet to update.
    {"ARepeatedSerialNumberIsAnotherTablet",
     "--sim-count 1 --sim-serial SAME",
     {{{}, {{exitstatus::kSuccess, true, true, kModelA}}},
      {{true, "SAME", kModelA, SimMode::kNormal}, {{exitstatus::kSuccess, true, true, kModelA}}}}},
    // A tablet pulled out while programmed; a board of the other model, in its bootloader and
    // without a serial number, plugged in at its port: its model is not the last one's.
    {"AFreshBoardInItsBootloaderIsNotThePulledOutTablet",
     "--sim-count 1 --sim-faulty 0 --sim-unplug-at-record 500",
     {{{}, {{exitstatus::kDeviceLost, true, true, 0}}},
      {{true, "", kModelB, SimMode::kBootloader},
       {{exitstatus::kAmbiguousBootloader, false, false, 0}}}}},
    // A board in its bootloader whose identity both rows share is left alone, whatever runs.
    {"ASharedBootloaderIdentityIsLeftAlone",
     "--sim-count 1 --sim-in-bootloader",
     {{{}, {{exitstatus::kAmbiguousBootloader, false, false, 0}}}}},
};

using Param = std::tuple<IdentityCase, Runner>;

void PrintTo(const IdentityCase& value, std::ostream* out) {
  *out << value.name;
}

class TabletPipelineTest : public SimulatedTabletsTest,
                           public ::testing::WithParamInterface<Param> {
 protected:
  ~TabletPipelineTest() override { StopStation(); }

  const IdentityCase& Case() const { return std::get<0>(GetParam()); }
  Runner Which() const { return std::get<1>(GetParam()); }
  bool OneTablet() const { return Which() == Runner::kPlain || Which() == Runner::kJson; }

  // The tablet now at sim-i: the last one swapped in there, else the one set up.
  VirtualTablet& Current(size_t i) {
    return (i == 0 && !m_swapped.empty()) ? *m_swapped.back() : TabletAt(i);
  }
  SimBootloaderCounters Counters(VirtualTablet& tablet) {
    SimBootloaderCounters counters;
    tablet.With([&](SimTablet& t) { counters = t.Bootloader().Counters(); });
    return counters;
  }
  uint32_t RestartsAsked(VirtualTablet& tablet) {
    uint32_t asked = 0;
    tablet.With([&](SimTablet& t) { asked = t.Counters().bootloaderRequests; });
    return asked;
  }
  bool Holds(VirtualTablet& tablet, const ImageCheck& image) {
    uint16_t crc = 0;
    tablet.With([&](SimTablet& t) { crc = t.Bootloader().FlashCrc(image.start, image.length); });
    return crc == image.crc;
  }

  // Runs the step's update(s) and returns each location's status (-1 where none was told).
  std::vector<int> RunStep(size_t stepIndex, const Step& step) {
    std::vector<int> statuses(step.ends.size(), kNoUpdate);
    switch (Which()) {
      case Runner::kPlain: {
        PlainRunText text(false, false);
        statuses[0] = RunOneTablet(*m_setup, m_options, nullptr, text);
        break;
      }
      case Runner::kJson:
        statuses[0] = RunOneTablet(*m_setup, m_options, nullptr, m_events);
        break;
      case Runner::kAll: {
        const size_t before = m_events.Of("summary").size();
        RunAllTablets(*m_setup, m_options, nullptr, m_events);
        const auto summaries = m_events.Of("summary");
        for (size_t k = before; k < summaries.size(); ++k)
          statuses[Index(summaries[k].location)] = summaries[k].status;
        break;
      }
      case Runner::kWatch:
        if (stepIndex == 0) {
          m_station = std::make_unique<TabletStation>(*m_setup, m_options, nullptr, m_events);
          m_thread = std::thread([this] { m_station->Run(); });
        }
        for (size_t i = 0; i < step.ends.size(); ++i) {
          const std::string location = "sim-" + std::to_string(i);
          const size_t n = ++m_summariesAwaited[i];
          if (m_events.WaitFor("summary", location, n))
            statuses[i] = m_events.Of("summary", location).at(n - 1).status;
        }
        break;
    }
    return statuses;
  }
  static size_t Index(const std::string& location) {
    return static_cast<size_t>(std::stoi(location.substr(4)));
  }
  void StopStation() {
    if (!m_thread.joinable())
      return;
    m_station->Stop();
    m_thread.join();
  }

  std::unique_ptr<TabletStation> m_station;
  std::thread m_thread;
  std::vector<size_t> m_summariesAwaited = std::vector<size_t>(8, 0);
};

TEST_P(TabletPipelineTest, EveryRunnerEndsAndWritesEachTabletAlike) {
  const IdentityCase& c = Case();
  const char* runnerArgs[] = {"", "--json", "--all", "--watch"};
  Start(c.args + " --no-history " + runnerArgs[static_cast<int>(Which())]);
  const ImageCheck images[] = {LibraryImageOf(kModelA), LibraryImageOf(kModelB)};
  for (size_t s = 0; s < c.steps.size(); ++s) {
    const Step& step = c.steps[s];
    if (step.before.swap) {
      if (Which() == Runner::kWatch) {
        // The station has taken the last tablet's end before the next one comes.
        ASSERT_TRUE(m_events.WaitFor("summary", "sim-0", m_summariesAwaited[0]));
      }
      SwapIn(0, step.before.serial, step.before.productId, step.before.mode);
    }
    const std::vector<int> statuses = RunStep(s, step);
    for (size_t i = 0; i < step.ends.size(); ++i) {
      const TabletEnd& end = step.ends[i];
      const bool first = i == 0;
      const std::string where =
          "step " + std::to_string(s) + ", sim-" + std::to_string(i) + " (" + NameOf(Which()) + ")";
      // A one-tablet run updates the first tablet listed and touches no other.
      const int expected = (OneTablet() && !first) ? kNoUpdate : end.status;
      EXPECT_EQ(statuses[i], expected) << where;
      VirtualTablet& tablet = Current(i);
      const bool touched = !(OneTablet() && !first);
      EXPECT_EQ(RestartsAsked(tablet) > 0, touched && end.restartAsked) << where;
      EXPECT_EQ(Counters(tablet).erases > 0, touched && end.erased) << where;
      if (end.image != 0 && touched) {
        EXPECT_TRUE(Holds(tablet, images[end.image == kModelA ? 0 : 1])) << where;
        EXPECT_FALSE(Holds(tablet, images[end.image == kModelA ? 1 : 0])) << where;
      }
    }
  }
}

std::vector<Param> AllParams() {
  std::vector<Param> params;
  for (const IdentityCase& c : kCases) {
    for (Runner runner : {Runner::kPlain, Runner::kJson, Runner::kAll, Runner::kWatch})
      params.emplace_back(c, runner);
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Cases, TabletPipelineTest, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<Param>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  NameOf(std::get<1>(info.param));
                         });
}  // namespace
