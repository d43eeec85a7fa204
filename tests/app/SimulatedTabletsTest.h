#pragma once
// The console program's runs over several simulated tablets, in process: the options parsed as
// the program parses them (with --config of a two-model list), the tablets set up, and what
// each tablet's flash and counters show afterwards.
//
// The runs keep the program's own time limits (no --time-scale), which a busy machine cannot
// reach with tablets that answer at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/frontend/FrontEndSetup.h"
#include "hex/HexManager.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "sim/VirtualTablet.h"
#include "tests/app/RecordingEvents.h"
#include "tests/app/TestSupport.h"

// Two models that share one bootloader identity, as the shipped config.ini has them.
inline const char kRow3c01[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";
inline const char kRow3c02[] = "0x1A2B,0x3C02,2,0x1A2B,0x3CFF,-1";
inline const char kQuick[] = "--simulate --zero-delay --no-progress";
// The simulated tablets' own pace: each update takes over a second of their restarts and erase.
inline const char kTabletPace[] = "--simulate --no-progress";
// For runs that find nothing: the twenty connection attempts go by at this speed.
inline const char kNothingFound[] = "--time-scale 50";

struct ImageCheck {
  uint32_t start = 0;
  uint32_t length = 0;
  uint16_t crc = 0;
};

inline ImageCheck CheckOf(const HexLineList& lines) {
  CHexManager hex;
  hex.m_hexLines = lines;
  ImageCheck check;
  EXPECT_TRUE(hex.VerifyFlash(&check.start, &check.length, &check.crc));
  return check;
}

inline ImageCheck LibraryImageOf(int pid) {
  HexLineList lines;
  const int index = Vbl_SetTabletType(0x1A2B, pid, 2, 0);
  EXPECT_GE(index, 0);
  EXPECT_GT(Vbl_GetAsciiData(index, &lines), 0);
  return CheckOf(lines);
}

class SimulatedTabletsTest : public ::testing::Test {
 protected:
  // Parses the console program's options (with --config of the two-model list and `base`) and
  // sets up the simulated tablets.
  void Start(const std::string& args, const char* base = kQuick) {
    FrontEndProgram program;
    program.name = "VarnBootLoaderCli";
    program.console = true;
    const FrontEndParse parse = ParseFrontEndOptions(
        Words("--config " + ConfigPath() + " " + base + " " + args), program, &m_options);
    ASSERT_TRUE(parse.proceed) << parse.output;
    m_setup = std::make_unique<FrontEndSetup>(m_options);
    std::string error;
    ASSERT_TRUE(m_setup->Init(&error)) << error;
  }
  // Another product list for the next Start than the two-model one.
  void UseRows(const std::vector<std::string>& rows) {
    m_otherConfig = std::make_unique<TempConfig>(ProductsIni(rows));
  }
  std::string ConfigPath() const { return m_otherConfig ? m_otherConfig->Path() : m_config.Path(); }
  VirtualTablet& TabletAt(size_t i) { return *m_setup->Tablets().at(i); }
  SimBootloaderCounters CountersOf(size_t i) {
    SimBootloaderCounters counters;
    TabletAt(i).With([&](SimTablet& t) { counters = t.Bootloader().Counters(); });
    return counters;
  }
  std::string CommandsOf(size_t i) {
    std::string text;
    TabletAt(i).With([&](SimTablet& t) {
      for (uint8_t code : t.Bootloader().CommandHistory())
        text += std::to_string(code) + " ";
    });
    return text;
  }
  // Whether tablet i's flash holds exactly the image with this check over its range.
  bool FlashHolds(size_t i, const ImageCheck& image) {
    uint16_t crc = 0;
    TabletAt(i).With(
        [&](SimTablet& t) { crc = t.Bootloader().FlashCrc(image.start, image.length); });
    return crc == image.crc;
  }

  // Another tablet of sim-i's model (or of `productId`), with the serial number `serial` (empty:
  // none), plugged in at sim-i in `mode` (the operator pulled sim-i out and plugged this one in
  // its place). It stays plugged in until the test ends.
  VirtualTablet& SwapIn(size_t i, const std::string& serial, uint16_t productId = 0,
                        SimMode mode = SimMode::kNormal, uint16_t release = 0) {
    SimTabletConfig config;
    TabletAt(i).With([&](SimTablet& t) { config = t.Config(); });
    config.serial = serial;
    if (productId != 0)
      config.normalProductId = productId;
    if (release != 0)
      config.firmwareRelease = release;
    config.startMode = mode;
    TabletAt(i).PullOut();
    m_swapped.push_back(std::make_unique<VirtualTablet>(
        *m_setup->Bus(), config, SimTiming::Zero(), SimFaults(),
        static_cast<uint32_t>(100 + m_swapped.size()), TabletAt(i).Location()));
    return *m_swapped.back();
  }

  TempConfig m_config{ProductsIni({kRow3c01, kRow3c02})};
  std::unique_ptr<TempConfig> m_otherConfig;
  FrontEndOptions m_options;
  std::unique_ptr<FrontEndSetup> m_setup;
  RecordingEvents m_events;
  std::vector<std::unique_ptr<VirtualTablet>> m_swapped;  // pulled out before the bus goes
};
