// Every fault the simulated tablet can show, alone, with several seeds and in pairs, through
// whole one-key updates as the console program runs them. Each run is judged by the tablet
// itself: success only with the image in its flash and the new firmware started, no erase
// without an image, no second erase once programming began, a named outcome, the button
// enabled, no thread or device handle left. Each interruption is followed by a second run on
// the tablet plugged back in, which must end in "Burn success." with the image in the flash.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/cli/ExitStatus.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "sim/VirtualTablet.h"
#include "tests/e2e/UpdateRunHarness.h"

namespace {
constexpr int kAnyOutcome = -1;

struct MatrixCase {
  std::string name;
  SimFaults faults;
  int expected = kAnyOutcome;  // exit status, where the fault fixes it
  bool recover = false;        // plug back in, clear the fault and update again
  // The first run's clock speed-up: runs with random losses, whose outcome is free, go faster;
  // the others keep the program's limits (the harness speeds up only a give-up that must come).
  unsigned scale = 1;
};
void PrintTo(const MatrixCase& value, std::ostream* out) {
  *out << value.name;
}

SimFaults With(const std::function<void(SimFaults&)>& set, uint64_t seed = 1) {
  SimFaults faults;
  faults.seed = seed;
  set(faults);
  return faults;
}

// Records of image 0, for unplugs at the first, a middle and the last record.
size_t ImageRecords() {
  HexLineList lines;
  Vbl_GetAsciiData(0, &lines);
  return lines.size();
}

std::vector<MatrixCase> Cases() {
  std::vector<MatrixCase> cases;
  const auto add = [&](const std::string& name, const SimFaults& faults, int expected,
                       bool recover) {
    const bool random =
        faults.dropIn > 0 || faults.dropOut > 0 || faults.corruptIn > 0 || faults.corruptOut > 0;
    cases.push_back(
        {name, faults, expected, recover, random ? UpdateRunHarness::kGiveUpScale : 1u});
  };
  add("NoFault", SimFaults(), exitstatus::kSuccess, false);

  // Lost and damaged reports, in each direction and both, at 1, 5 and 20 %.
#ifdef VBL_SHORT_FAULT_MATRIX
  const std::vector<uint64_t> seeds = {1};
#else
  const std::vector<uint64_t> seeds = {1, 2, 3};
#endif
  for (uint64_t seed : seeds) {
    const std::string s = "_seed" + std::to_string(seed);
    add("Drop1" + s, With([](SimFaults& f) { f.dropIn = f.dropOut = 0.01; }, seed), kAnyOutcome,
        true);
    add("Corrupt1" + s, With([](SimFaults& f) { f.corruptIn = f.corruptOut = 0.01; }, seed),
        kAnyOutcome, true);
  }
  add("DropOut5", With([](SimFaults& f) { f.dropOut = 0.05; }), kAnyOutcome, true);
  add("DropIn5", With([](SimFaults& f) { f.dropIn = 0.05; }), kAnyOutcome, true);
  add("Corrupt5", With([](SimFaults& f) { f.corruptIn = f.corruptOut = 0.05; }), kAnyOutcome, true);
  add("Drop20", With([](SimFaults& f) { f.dropIn = f.dropOut = 0.2; }), kAnyOutcome, true);
  add("Corrupt20", With([](SimFaults& f) { f.corruptIn = f.corruptOut = 0.2; }), kAnyOutcome, true);
  add("DropFirstOut", With([](SimFaults& f) { f.dropFirstOut = 3; }), exitstatus::kSuccess, false);
  add("DropFirstIn", With([](SimFaults& f) { f.dropFirstIn = 3; }), exitstatus::kSuccess, false);
  add("ReplyDelay", With([](SimFaults& f) { f.replyDelayMs = 1; }), exitstatus::kSuccess, false);

  // The tablet pulled out at each command and at the first, a middle and the last record.
  for (int code = 1; code <= 5; ++code) {
    add("UnplugAtCommand" + std::to_string(code),
        With([code](SimFaults& f) { f.unplugAtCommand = code; }), kAnyOutcome, true);
  }
  const int64_t last = static_cast<int64_t>(ImageRecords()) - 1;
  for (const auto& [name, record] : std::vector<std::pair<std::string, int64_t>>{
           {"First", 0}, {"Middle", last / 2}, {"Last", last}}) {
    add("UnplugAtRecord" + name,
        With([record = record](SimFaults& f) { f.unplugAtRecord = record; }),
        exitstatus::kDeviceLost, true);
  }

  // Commands never answered (given up), wrong answers.
  add("SilentBootInfo", With([](SimFaults& f) { f.bootInfoSilent = true; }),
      exitstatus::kReadBootInfoGiveUp, true);
  const int giveUps[] = {0, exitstatus::kReadBootInfoGiveUp, exitstatus::kEraseFlashGiveUp,
                         exitstatus::kProgramFlashGiveUp, exitstatus::kReadCrcGiveUp};
  for (int code = 1; code <= 4; ++code) {
    add("SilentAtCommand" + std::to_string(code),
        With([code](SimFaults& f) { f.silentAtCommand = code; }), giveUps[code], true);
  }
  add("WrongCrc", With([](SimFaults& f) { f.wrongCrc = true; }), exitstatus::kVerificationFailed,
      true);
  add("Nonsupport", With([](SimFaults& f) { f.bootInfoNonsupport = true; }), kAnyOutcome, true);

  // Pairs.
  add("Drop1AndCorrupt1", With([](SimFaults& f) {
        f.dropIn = f.dropOut = 0.01;
        f.corruptIn = f.corruptOut = 0.01;
      }),
      kAnyOutcome, true);
  add("Drop1AndUnplugAtMiddleRecord", With([last](SimFaults& f) {
        f.dropIn = f.dropOut = 0.01;
        f.unplugAtRecord = last / 2;
      }),
      kAnyOutcome, true);
  add("Corrupt1AndWrongCrc", With([](SimFaults& f) {
        f.corruptIn = f.corruptOut = 0.01;
        f.wrongCrc = true;
      }),
      kAnyOutcome, true);
  add("DelayAndDrop1", With([](SimFaults& f) {
        f.replyDelayMs = 1;
        f.dropIn = f.dropOut = 0.01;
      }),
      kAnyOutcome, true);
  add("DropFirstInAndSilentProgram", With([](SimFaults& f) {
        f.dropFirstIn = 3;
        f.silentAtCommand = 3;
      }),
      exitstatus::kProgramFlashGiveUp, true);
  add("Corrupt5AndUnplugAtReadCrc", With([](SimFaults& f) {
        f.corruptIn = f.corruptOut = 0.05;
        f.unplugAtCommand = 4;
      }),
      kAnyOutcome, true);
  add("WrongCrcAndUnplugAtRun", With([](SimFaults& f) {
        f.wrongCrc = true;
        f.unplugAtCommand = 5;
      }),
      exitstatus::kVerificationFailed, true);
  return cases;
}

// What no fault may break, whatever the outcome: each broken rule names the run, its faults
// and the tablet's command history.
void ExpectSoundRun(const std::string& name, const RunRecord& run, const SimFaults& faults) {
  const std::vector<std::string> broken = BrokenRules(run, faults);
  EXPECT_TRUE(broken.empty()) << DescribeUnsoundRun(name, faults, run, broken);
}

class FaultMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(FaultMatrixTest, EndsSoundlyAndASecondRunMendsTheTablet) {
  const MatrixCase& c = GetParam();
  UpdateRunHarness harness(c.faults);
  const RunRecord first = harness.Run(c.scale);
  ExpectSoundRun(c.name + ", first run", first, c.faults);
  if (c.expected != kAnyOutcome) {
    EXPECT_EQ(first.status, c.expected)
        << first.lastStatus << "; commands: " << DescribeCommands(first.commands);
  }
  if (!c.recover) {
    return;
  }
  // The user plugs the tablet back in (in the mode it was left in) and presses again.
  harness.SetFaults(SimFaults());
  harness.PlugBackIn();
  const RunRecord second = harness.Run();
  ExpectSoundRun(c.name + ", second run", second, SimFaults());
  EXPECT_EQ(second.status, exitstatus::kSuccess)
      << second.lastStatus << "; commands: " << DescribeCommands(second.commands);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MatrixCase>& info) {
                           return info.param.name;
                         });
}  // namespace
