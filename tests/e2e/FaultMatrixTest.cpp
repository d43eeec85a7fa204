// Every fault the simulated tablet can show, alone, with several seeds and in pairs, through
// whole one-key updates as the console program runs them. Each run is judged by the tablet
// itself: success only with the image in its flash and the new firmware started, no erase
// without an image, no second erase once programming began, a named outcome, the button
// enabled, no thread or device handle left. Each interruption is followed by a second run on
// the tablet plugged back in, which must end in "Burn success." with the image in the flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/cli/ExitStatus.h"
#include "app/dialog/StatusTexts.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "sim/VirtualTablet.h"
#include "tests/e2e/UpdateRunHarness.h"

namespace {
constexpr int kAnyOutcome = -1;
// The link's clock and the program's pauses run this much faster: a command's retries take
// 1/20 of their time. Runs with many random losses, whose outcome is not fixed anyway, run
// faster still; the runs that must succeed keep timeouts far above the tablet's answer time.
constexpr unsigned kScale = 20;
constexpr unsigned kRandomFaultScale = 100;

struct MatrixCase {
  std::string name;
  SimFaults faults;
  int expected = kAnyOutcome;  // exit status, where the fault fixes it
  bool recover = false;        // plug back in, clear the fault and update again
  unsigned scale = kScale;     // of the first run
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
    cases.push_back({name, faults, expected, recover, random ? kRandomFaultScale : kScale});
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

  // After the success: RUN_APPLICATION lost once (sent again, the tablet comes back), lost
  // every time, and a tablet that leaves the bus and never comes back.
  add("LostRunApplication", With([](SimFaults& f) { f.lostRunApplication = 1; }),
      exitstatus::kSuccess, false);
  add("LostEveryRunApplication", With([](SimFaults& f) { f.lostRunApplication = 3; }),
      exitstatus::kNotBack, true);
  add("NeverComesBack", With([](SimFaults& f) { f.noReturn = true; }), exitstatus::kNotBack, true);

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

// What no fault may break, whatever the outcome.
void ExpectSoundRun(const RunRecord& run) {
  EXPECT_NE(run.status, exitstatus::kTimeout) << "no outcome in time; last: " << run.lastStatus;
  // A tablet that did not come back was programmed and verified: its line says success.
  const int shown = run.status == exitstatus::kNotBack ? exitstatus::kSuccess : run.status;
  EXPECT_EQ(exitstatus::ForStatusText(run.lastStatus), shown)
      << "outcome not named by the status line: '" << run.lastStatus << "'";
  EXPECT_TRUE(run.buttonEnabled);
  EXPECT_EQ(run.threadsAfter, run.threadsBefore) << "a thread of the run is still there";
  EXPECT_EQ(run.openHandles, 0u) << "a device handle is still open";

  if (run.status == exitstatus::kSuccess || run.status == exitstatus::kNotBack) {
    EXPECT_TRUE(run.flashHoldsImage) << "programmed and verified, flash: " << run.flashComparison;
  }
  // A success is one the tablet confirmed: its new firmware started and came back.
  if (run.status == exitstatus::kSuccess) {
    EXPECT_EQ(run.applicationStarts, 1u) << "success claimed, firmware not started";
  }
  if (run.status == exitstatus::kNotBack) {
    EXPECT_EQ(run.applicationStarts, 0u) << "the tablet came back, yet no success";
  }
  // An erase only with an image in hand: never before the tablet has answered READ_BOOT_INFO.
  if (run.status == exitstatus::kReadBootInfoGiveUp || run.status == exitstatus::kNoDevice ||
      run.status == exitstatus::kNoImage) {
    EXPECT_EQ(run.erases, 0u);
  }
  // No erase once programming has begun within one run.
  const auto program = std::find(run.commands.begin(), run.commands.end(), 3);
  EXPECT_EQ(std::find(program, run.commands.end(), 2), run.commands.end())
      << "erased again in the middle of programming";
}

class FaultMatrixTest : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(FaultMatrixTest, EndsSoundlyAndASecondRunMendsTheTablet) {
  const MatrixCase& c = GetParam();
  UpdateRunHarness harness(c.faults, c.scale);
  const RunRecord first = harness.Run();
  ExpectSoundRun(first);
  if (c.expected != kAnyOutcome) {
    EXPECT_EQ(first.status, c.expected) << first.lastStatus;
  }
  if (!c.recover) {
    return;
  }
  // The user plugs the tablet back in (in the mode it was left in) and presses again.
  harness.SetFaults(SimFaults());
  harness.SetScale(kScale);
  harness.PlugBackIn();
  const RunRecord second = harness.Run();
  ExpectSoundRun(second);
  EXPECT_EQ(second.status, exitstatus::kSuccess) << second.lastStatus;
  EXPECT_TRUE(second.flashHoldsImage) << second.flashComparison;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MatrixCase>& info) {
                           return info.param.name;
                         });
}  // namespace
