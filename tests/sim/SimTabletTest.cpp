/*
 * Takes the simulated tablet through normal mode, restart, bootloader and back, and checks which
 * interfaces, detach kinds and release numbers it shows on the way. The first tests call SimTablet
 * directly and have to finish each restart themselves with CompleteRestart; the bus tests let
 * VirtualTablet do it and wait for the mode. A string request on interface 2 leads into the
 * bootloader, where framed commands go to interface -1. What has been programmed there, together
 * with the configuration and the faults, decides where RUN_APPLICATION leads and which release is
 * reported afterwards.
 */
#include "sim/SimTablet.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "link/Frame.h"
#include "link/HidPort.h"
#include "sim/VirtualTablet.h"
#include "tests/link/LinkTestSupport.h"

namespace {
using namespace std::chrono_literals;

TEST(SimTabletTest, BootloaderRequestOnlyOnTheRequestInterface) {
  SimTablet tablet;
  ASSERT_EQ(tablet.Mode(), SimMode::kNormal);
  EXPECT_EQ(tablet.Interfaces().size(), 3u);
  uint8_t buffer[12];
  SimDetach detach = SimDetach::kNone;
  // Interface 0 answers the same string index but causes no restart; the interface number makes
  // the difference.
  EXPECT_TRUE(tablet.OnGetIndexedString(0, 200, buffer, sizeof buffer, &detach));
  EXPECT_EQ(detach, SimDetach::kNone);
  EXPECT_TRUE(tablet.OnGetIndexedString(2, 200, buffer, sizeof buffer, &detach));
  EXPECT_EQ(detach, SimDetach::kRestartToBootloader);
  // A restart has two halves. The request takes the tablet off with no interfaces left, and
  // CompleteRestart brings it up in the next mode.
  EXPECT_EQ(tablet.Mode(), SimMode::kOff);
  EXPECT_TRUE(tablet.Interfaces().empty());
  tablet.CompleteRestart();
  ASSERT_EQ(tablet.Mode(), SimMode::kBootloader);
  const auto ifaces = tablet.Interfaces();
  ASSERT_EQ(ifaces.size(), 1u);
  EXPECT_EQ(ifaces[0].number, -1);
  EXPECT_EQ(ifaces[0].productId, 0x3CFF);
}

// A PC installs a driver for the bootloader's identity the first time it appears: only that
// restart is slow; the return to normal mode and every later restart take the usual time.
TEST(SimTabletTest, OnlyTheFirstArrivalOfTheBootloaderIsSlow) {
  // Two distinct times tell the cases apart: 7 ms for a usual restart and 5000 ms for the
  // bootloader's first arrival.
  SimTiming timing = SimTiming::Zero();
  timing.restartMs = 7;
  SimFaults faults;
  faults.firstBootloaderArrivalMs = 5000;
  SimTablet tablet(SimTabletConfig(), timing, faults);
  uint8_t buffer[12];
  SimDetach detach = SimDetach::kNone;
  // An ASSERT that fails in here leaves the lambda, not the test, so the checks after the call
  // still run.
  const auto request = [&] {
    ASSERT_TRUE(tablet.OnGetIndexedString(2, 200, buffer, sizeof buffer, &detach));
    ASSERT_EQ(detach, SimDetach::kRestartToBootloader);
  };
  request();
  EXPECT_EQ(tablet.RestartMs(), 5000u);
  // Pulled out before it came: its bootloader has still never appeared.
  tablet.PullOut();
  tablet.PlugIn(SimMode::kNormal);
  request();
  EXPECT_EQ(tablet.RestartMs(), 5000u);
  // This completes the first arrival. Pulling the tablet out and plugging it in again does not
  // bring the slow restart back, so the next request takes 7 ms.
  tablet.CompleteRestart();
  ASSERT_EQ(tablet.Mode(), SimMode::kBootloader);
  tablet.PullOut();
  tablet.PlugIn(SimMode::kNormal);
  request();
  EXPECT_EQ(tablet.RestartMs(), 7u);
}

// Each call of pattern builds a new tablet from the same seed, so its random losses start over and
// both runs must match one by one.
TEST(SimTabletTest, ReportFaultsRepeatForTheSameSeed) {
  SimFaults faults;
  faults.seed = 42;
  faults.dropOut = 0.3;
  SimTabletConfig config;
  config.startMode = SimMode::kBootloader;
  auto pattern = [&] {
    SimTablet tablet(config, SimTiming::Zero(), faults);
    std::vector<uint8_t> received;
    const std::vector<SimReport> request = SimBootloader::EncodeReply({READ_BOOT_INFO});
    for (int i = 0; i < 40; ++i) {
      // The one-byte request fits in one report, so a dropped report means an unanswered request,
      // noted as 0.
      received.push_back(tablet.OnOutputReport(-1, request[0].data(), 64).reports.empty() ? 0 : 1);
    }
    return received;
  };
  const std::vector<uint8_t> first = pattern();
  EXPECT_EQ(first, pattern());
  const size_t answered = static_cast<size_t>(std::count(first.begin(), first.end(), 1));
  // With a loss rate of 0.3 about 28 of 40 requests are answered. The bounds are wide, but still
  // demand more than ten answers and at least one loss.
  EXPECT_GT(answered, 10u);
  EXPECT_LT(answered, 40u);
}

// A bootloader with something programmed, then RUN_APPLICATION `sends` times.
struct RunApplicationCase {
  const char* name;
  uint32_t lost;
  bool noReturn;
  int sends;
  SimDetach lastDetach;
  SimMode afterRestart;
};

TEST(SimTabletTest, RunApplicationLostOrWithoutReturn) {
  const RunApplicationCase cases[] = {
      {"Plain", 0, false, 1, SimDetach::kRestartToApplication, SimMode::kNormal},
      {"FirstLost", 1, false, 1, SimDetach::kNone, SimMode::kBootloader},
      {"FirstLostThenSentAgain", 1, false, 2, SimDetach::kRestartToApplication, SimMode::kNormal},
      {"AllThreeLost", 3, false, 3, SimDetach::kNone, SimMode::kBootloader},
      {"NoReturn", 0, true, 1, SimDetach::kUnplug, SimMode::kOff},
  };
  for (const RunApplicationCase& c : cases) {
    SimFaults faults;
    faults.lostRunApplication = c.lost;
    faults.noReturn = c.noReturn;
    SimTabletConfig config;
    config.startMode = SimMode::kBootloader;
    SimTablet tablet(config, SimTiming::Zero(), faults);
    // Holds two records: the base address 0x1D000000 and four data bytes at its start. Without
    // data in the flash, RUN_APPLICATION would lead back into the bootloader and the cases could
    // not be told apart.
    const std::vector<uint8_t> program = {PROGRAM_FLASH, 0x02, 0x00, 0x00, 0x04, 0x1D,
                                          0x00,          0xDD, 0x04, 0x00, 0x00, 0x00,
                                          0x01,          0x02, 0x03, 0x04, 0xF2};
    for (const SimReport& r : SimBootloader::EncodeReply(program))
      tablet.OnOutputReport(-1, r.data(), r.size());
    SimOutput out;
    for (int i = 0; i < c.sends; ++i) {
      // A lost command must leave the tablet in its bootloader, or there would be nothing to send
      // the next one to.
      ASSERT_EQ(tablet.Mode(), SimMode::kBootloader) << c.name << " send " << i;
      // The encoded reports are a temporary that lives until the end of this statement, so the
      // pointer stays valid for the call.
      out = tablet.OnOutputReport(-1, SimBootloader::EncodeReply({RUN_APPLICATION})[0].data(), 64);
    }
    EXPECT_EQ(out.detach, c.lastDetach) << c.name;
    EXPECT_TRUE(out.reports.empty()) << c.name;
    // Called even when no restart is under way: after a lost command the mode stays kBootloader,
    // and after an unplug it stays kOff.
    tablet.CompleteRestart();
    EXPECT_EQ(tablet.Mode(), c.afterRestart) << c.name;
    EXPECT_FALSE(tablet.RestartPending()) << c.name;
    // No more commands can be lost than were sent, hence the smaller of the two numbers.
    EXPECT_EQ(tablet.Bootloader().Counters().lostRunApplications,
              std::min<uint32_t>(c.lost, static_cast<uint32_t>(c.sends)))
        << c.name;
  }
}

TEST(VirtualTabletTest, RestartsIntoItsBootloaderOnTheBus) {
  VirtualHidBus bus;
  RecordingWindow window;
  VirtualTablet tablet(bus);
  EXPECT_EQ(bus.EnumerateInterfaces().size(), 3u);
  CHidPort port(bus);
  // The window is handed over here, before the restart, and this is how it comes to receive the
  // broadcasts checked below.
  ASSERT_EQ(port.FindDevice(0x1A2B, 0x3C01, &window, 2), 1);
  EXPECT_EQ(port.IsOpenDevicePath(tablet.PathOf(SimMode::kNormal, 2).c_str()), 1);
  port.RequestBootloaderMode();
  ASSERT_TRUE(tablet.WaitForMode(SimMode::kBootloader, 20s));
  EXPECT_EQ(bus.EnumerateInterfaces(),
            std::vector<std::string>{tablet.PathOf(SimMode::kBootloader, -1)});
  // Removal of all three normal interfaces, then the arrival of the bootloader.
  ASSERT_TRUE(window.WaitForBroadcasts(4));
  const auto b = window.Broadcasts();
  EXPECT_EQ(b[0].eventType, DBT_DEVICEREMOVECOMPLETE);
  EXPECT_EQ(b[3].eventType, DBT_DEVICEARRIVAL);
  ASSERT_EQ(port.FindDevice(0x1A2B, 0x3CFF, &window, -1), 1);
  // The normal identity is gone from the bus while the bootloader runs, so the search must find
  // nothing.
  EXPECT_EQ(port.FindDevice(0x1A2B, 0x3C01, &window, 2), 0);
}

// Sends one request frame to a tablet in its bootloader.
SimOutput Request(SimTablet& tablet, const std::vector<uint8_t>& payload) {
  SimOutput out;
  for (const SimReport& report : SimBootloader::EncodeReply(payload))
    out = tablet.OnOutputReport(-1, report.data(), report.size());
  return out;
}

TEST(SimTabletTest, ReleaseNumberIsTheFirmwaresUntilANewOneIsProgrammedAndStarted) {
  SimTabletConfig config;
  // Three different numbers, so each check shows which setting the release came from.
  config.firmwareRelease = 0x0203;
  config.programmedRelease = 0x0204;
  config.bootloaderRelease = 0x0011;
  SimTablet tablet(config);
  EXPECT_EQ(tablet.ReleaseNumber(), 0x0203);
  for (const SimInterfaceDesc& desc : tablet.Interfaces())
    EXPECT_EQ(desc.releaseNumber, 0x0203);
  uint8_t buffer[12];
  SimDetach detach = SimDetach::kNone;
  tablet.OnGetIndexedString(2, 200, buffer, sizeof buffer, &detach);
  tablet.CompleteRestart();
  EXPECT_EQ(tablet.ReleaseNumber(), 0x0011);
  // Started without a program (erased only): back into the bootloader, the release unchanged.
  Request(tablet, {ERASE_FLASH});
  EXPECT_EQ(Request(tablet, {RUN_APPLICATION}).detach, SimDetach::kRestartToBootloader);
  tablet.CompleteRestart();
  // FirmwareRelease is asked for here because ReleaseNumber gives the bootloader's own release in
  // this mode.
  EXPECT_EQ(tablet.FirmwareRelease(), 0x0203);
  // One data record programmed, then started: the new firmware's release.
  Request(tablet, {PROGRAM_FLASH, 0x02, 0x00, 0x00, 0x04, 0x1D, 0x00, 0xDD});  // base 0x1D000000
  // The address record came in a frame of its own, so the loader must keep the base between
  // frames. The data bytes 12 34 hold no device descriptor, so the configured programmedRelease is
  // what gets reported.
  Request(tablet, {PROGRAM_FLASH, 0x02, 0x00, 0x00, 0x00, 0x12, 0x34, 0xB8});
  ASSERT_TRUE(tablet.Bootloader().HasApplication());
  EXPECT_EQ(Request(tablet, {RUN_APPLICATION}).detach, SimDetach::kRestartToApplication);
  tablet.CompleteRestart();
  ASSERT_EQ(tablet.Mode(), SimMode::kNormal);
  EXPECT_EQ(tablet.ReleaseNumber(), 0x0204);
}

// A PROGRAM_FLASH frame of one Intel HEX record.
std::vector<uint8_t> RecordFrame(uint16_t offset, uint8_t type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> frame;
  // Six bytes surround the data: command, count, two offset bytes, type and checksum.
  frame.reserve(data.size() + 6);
  frame.push_back(PROGRAM_FLASH);
  frame.push_back(static_cast<uint8_t>(data.size()));
  frame.push_back(static_cast<uint8_t>(offset >> 8));
  frame.push_back(static_cast<uint8_t>(offset & 0xFF));
  frame.push_back(type);
  for (const uint8_t b : data)
    frame.push_back(b);
  uint8_t sum = 0;
  // Starts at 1 because the command byte is not part of the record and must stay out of its
  // checksum.
  for (size_t i = 1; i < frame.size(); ++i)
    sum = static_cast<uint8_t>(sum + frame[i]);
  // The checksum brings the record's byte sum to zero modulo 256. Type 4 with 1D 00 sums to 0x23
  // and gives 0xDD; a sum of zero gives 0x100, which the cast turns into 0.
  frame.push_back(static_cast<uint8_t>(0x100 - sum));
  return frame;
}

// The release a started firmware reports is the bcdDevice of the device descriptor of the
// tablet's own identity in its flash; without one, the configured release.
TEST(SimTabletTest, StartedFirmwareReportsTheReleaseOfTheDescriptorInItsFlash) {
  // Every case programs a descriptor with release 0x0307. A foreign product id makes the tablet
  // fall back to programmedRelease, and the stale fault keeps firmwareRelease although the
  // descriptor matches.
  const struct {
    const char* name;
    uint16_t productId;  // of the descriptor programmed
    bool staleFault;
    uint16_t expected;
  } cases[] = {
      {"its own descriptor", 0x3C01, false, 0x0307},
      {"another model's descriptor", 0x3C02, false, 0x0204},
      {"the old firmware still runs", 0x3C01, true, 0x0203},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimTabletConfig config;
    config.firmwareRelease = 0x0203;
    config.programmedRelease = 0x0204;
    config.startMode = SimMode::kBootloader;
    SimFaults faults;
    faults.staleRelease = c.staleFault;
    SimTablet tablet(config, SimTiming::Zero(), faults);
    Request(tablet, {ERASE_FLASH});
    Request(tablet, RecordFrame(0, 4, {0x1D, 0x00}));
    // The descriptor straddles two records, 16 bytes into the flash.
    Request(tablet, RecordFrame(0x10, 0, {18, 0x01, 0x00, 0x02, 0, 0, 0, 64, 0x2B}));
    // Offset 0x19 is 0x10 plus the nine bytes of the first record. The cut runs through the vendor
    // id 0x1A2B, whose low byte 0x2B ends that record, so the search must work on flash contents
    // and not on single records. The bytes 07 03 are the release 0x0307, low byte first.
    Request(tablet, RecordFrame(0x19, 0,
                                {0x1A, static_cast<uint8_t>(c.productId & 0xFF),
                                 static_cast<uint8_t>(c.productId >> 8), 0x07, 0x03, 1, 2, 3, 1}));
    ASSERT_EQ(Request(tablet, {RUN_APPLICATION}).detach, SimDetach::kRestartToApplication);
    tablet.CompleteRestart();
    ASSERT_EQ(tablet.Mode(), SimMode::kNormal);
    EXPECT_EQ(tablet.ReleaseNumber(), c.expected);
  }
}

TEST(VirtualTabletTest, InterfacesShowTheirReleaseAndReportSizesOnTheBus) {
  VirtualHidBus bus;
  RecordingWindow window;
  VirtualTablet tablet(bus);
  CHidPort port(bus);
  // Normal mode: the request (data) interface has the bootloader's report shape; the others
  // (keyboard-like, pen) are refused as a bootloader, whose identity they do not even have.
  ASSERT_EQ(port.FindDevice(0x1A2B, 0x3C01, &window, 2), 1);
  // The tablet was built without a configuration of its own, so a default SimTabletConfig holds
  // the values to expect.
  EXPECT_EQ(port.ReleaseNumber(), SimTabletConfig().firmwareRelease);
  EXPECT_EQ(port.FindBootloader(0x1A2B, 0x3C01, &window, 0), 0);
  EXPECT_EQ(port.FindBootloader(0x1A2B, 0x3C01, &window, 2), 1);
  // The last search left the port on interface 2, the one that accepts the bootloader request.
  port.RequestBootloaderMode();
  ASSERT_TRUE(tablet.WaitForMode(SimMode::kBootloader, 20s));
  ASSERT_EQ(port.FindBootloader(0x1A2B, 0x3CFF, &window, -1), 1);
  // The port must give the release of the device it has just found, not the one read in normal
  // mode.
  EXPECT_EQ(port.ReleaseNumber(), SimTabletConfig().bootloaderRelease);
}
}  // namespace
