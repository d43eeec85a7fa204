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
#include "link/Frame.h"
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

  // Frames that answer no command: a reply with another command byte is no reply (the
  // command is given up, nothing is erased without READ_BOOT_INFO's reply), and stray frames
  // or late copies of replies between the right ones change nothing.
  const int wrongCodes[][3] = {{READ_BOOT_INFO, ERASE_FLASH, exitstatus::kReadBootInfoGiveUp},
                               {READ_BOOT_INFO, 0x00, exitstatus::kReadBootInfoGiveUp},
                               {READ_BOOT_INFO, PROGRAM_FLASH, exitstatus::kReadBootInfoGiveUp},
                               {ERASE_FLASH, PROGRAM_FLASH, exitstatus::kEraseFlashGiveUp},
                               {READ_CRC, PROGRAM_FLASH, exitstatus::kReadCrcGiveUp}};
  for (const auto& w : wrongCodes) {
    add("WrongCode" + std::to_string(w[1]) + "AtCommand" + std::to_string(w[0]),
        With([w](SimFaults& f) {
          f.wrongCode = w[1];
          f.wrongCodeAtCommand = w[0];
        }),
        w[2], true);
  }
  // (A stray frame with the byte of the command in flight cannot be told from its reply: a
  // code-04 frame without data during READ_CRC ends in "Verification failed".)
  for (int code : {0x00, int{ERASE_FLASH}, int{PROGRAM_FLASH}}) {
    add("StrayCode" + std::to_string(code), With([code](SimFaults& f) { f.strayCode = code; }),
        exitstatus::kSuccess, false);
  }
  for (int code : {READ_BOOT_INFO, ERASE_FLASH, READ_CRC}) {
    add("LateDuplicateAtCommand" + std::to_string(code), With([code](SimFaults& f) {
          f.duplicateAtCommand = code;
          f.duplicateDelayMs = 30;
        }),
        exitstatus::kSuccess, false);
  }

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
  add("StrayEraseAndDrop1", With([](SimFaults& f) {
        f.strayCode = ERASE_FLASH;
        f.dropIn = f.dropOut = 0.01;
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
  const std::vector<std::string> broken = BrokenRules(run);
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
  EXPECT_TRUE(second.flashHoldsImage) << second.flashComparison;
}

// A slow bootloader whose late copies of the READ_BOOT_INFO reply arrive after the erase went
// out: one update erases once and programs every record once (on flash that forbids writing a
// word twice without an erase, a second pass is unsafe). At the link's own speed, so that only
// a stall of seconds could make a batch go out twice.
TEST(DuplicateReplyMatrixTest, OneUpdateErasesOnceAndProgramsEachRecordOnce) {
  for (const uint32_t delayMs : {0u, 1u, 15u, 60u}) {
    SCOPED_TRACE(testing::Message() << "duplicate after " << delayMs << " ms");
    SimFaults faults;
    faults.duplicateAtCommand = READ_BOOT_INFO;
    faults.duplicateDelayMs = delayMs;
    UpdateRunHarness harness(faults);
    // The erase takes its time, so that the copies can arrive while it is in flight.
    SimTiming timing = SimTiming::Zero();
    timing.eraseMs = 100;
    harness.Tablet().With([&](SimTablet& t) { t.Bootloader().SetTiming(timing); });
    const RunRecord run = harness.Run();
    ExpectSoundRun("duplicate READ_BOOT_INFO replies", run, faults);
    EXPECT_EQ(run.status, exitstatus::kSuccess) << run.lastStatus;
    EXPECT_EQ(run.erases, 1u);
    uint32_t records = 0;
    harness.Tablet().With(
        [&](SimTablet& t) { records = t.Bootloader().Counters().recordsProgrammed; });
    EXPECT_EQ(records, harness.ImageLineCount());
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MatrixCase>& info) {
                           return info.param.name;
                         });
}  // namespace
