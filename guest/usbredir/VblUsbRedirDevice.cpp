// The simulated tablet as a USB device for a qemu guest: connects to qemu's usb-redir chardev
// socket and serves the tablet until qemu goes away or SIGTERM arrives, then writes a result
// file (mode, counters, and the flash compared with the expected image).
//
//   vbl-usbredir-device --socket PATH [--start normal|bootloader] [--unplug-at-record N]
//                       [--restart-ms N] [--result FILE] [--connect-timeout-ms N]
//                       [--product PID] [--release BCD] [--programmed-release BCD]
//                       [--reply-delay MS] [--reply-delay-command CODE] [--serial TEXT]
//                       [--verbose]
//
// --product sets the normal-mode product ID (hexadecimal, e.g. 3c02: the second model, which
// shares its bootloader identity with the first). --release sets the device's bcdDevice in
// normal mode (hexadecimal). Once a new firmware has been programmed and started, the device
// shows the bcdDevice of the device descriptor with its normal identity found in its flash, as
// a real firmware shows its own; --programmed-release is the one it shows when the flash holds
// no such descriptor. --reply-delay makes the bootloader answer MS later, only to
// frames of command CODE (1..5) with --reply-delay-command. --serial sets the serial number
// string (default 0001): tablets of one model differ only there.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "guest/usbredir/RedirConnection.h"
#include "guest/usbredir/TabletRedirDevice.h"
#include "hex/FlashModel.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "sim/ExpectedFlash.h"
#include "sim/SimTablet.h"

namespace {
std::atomic<bool> g_stop{false};

// A hexadecimal 16-bit number; false when `text` is not one.
bool ParseHex16(const char* text, uint16_t* value) {
  char* end = nullptr;
  const unsigned long number = std::strtoul(text, &end, 16);
  if (end == text || *end != '\0' || number > 0xFFFF)
    return false;
  *value = static_cast<uint16_t>(number);
  return true;
}
void OnSignal(int) {
  g_stop = true;
}

struct Options {
  std::string socket;
  std::string result;
  SimMode start = SimMode::kNormal;
  int64_t unplugAtRecord = -1;
  uint32_t restartMs = 300;
  int connectTimeoutMs = 30000;
  uint16_t normalProductId = SimTabletConfig().normalProductId;
  uint16_t firmwareRelease = SimTabletConfig().firmwareRelease;
  uint16_t programmedRelease = SimTabletConfig().programmedRelease;
  uint32_t replyDelayMs = 0;
  int replyDelayCommand = -1;
  std::string serial = "0001";
  bool verbose = false;
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--socket" && hasValue)
      o->socket = argv[++i];
    else if (a == "--result" && hasValue)
      o->result = argv[++i];
    else if (a == "--start" && hasValue) {
      const std::string m = argv[++i];
      if (m == "normal")
        o->start = SimMode::kNormal;
      else if (m == "bootloader")
        o->start = SimMode::kBootloader;
      else
        return false;
    } else if (a == "--unplug-at-record" && hasValue)
      o->unplugAtRecord = std::atoll(argv[++i]);
    else if (a == "--restart-ms" && hasValue)
      o->restartMs = static_cast<uint32_t>(std::atoi(argv[++i]));
    else if (a == "--connect-timeout-ms" && hasValue)
      o->connectTimeoutMs = std::atoi(argv[++i]);
    else if (a == "--product" && hasValue) {
      char* end = nullptr;
      const unsigned long pid = std::strtoul(argv[++i], &end, 16);
      if (end == argv[i] || *end != '\0' || pid == 0 || pid > 0xFFFF)
        return false;
      o->normalProductId = static_cast<uint16_t>(pid);
    } else if (a == "--release" && hasValue) {
      if (!ParseHex16(argv[++i], &o->firmwareRelease))
        return false;
    } else if (a == "--programmed-release" && hasValue) {
      if (!ParseHex16(argv[++i], &o->programmedRelease))
        return false;
    } else if (a == "--reply-delay" && hasValue) {
      char* end = nullptr;
      const unsigned long ms = std::strtoul(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || ms > 600000)
        return false;
      o->replyDelayMs = static_cast<uint32_t>(ms);
    } else if (a == "--reply-delay-command" && hasValue) {
      const int code = std::atoi(argv[++i]);
      if (code < 1 || code > 5)
        return false;
      o->replyDelayCommand = code;
    } else if (a == "--serial" && hasValue) {
      o->serial = argv[++i];
      if (o->serial.empty() || o->serial.size() > 30)
        return false;
      for (const char c : o->serial) {
        if (c < 0x20 || c > 0x7E)
          return false;
      }
    } else if (a == "--verbose")
      o->verbose = true;
    else
      return false;
  }
  return !o->socket.empty();
}

// The flash compared with the image the updater programs for the tablet's normal identity.
std::string CheckFlash(const SimTablet& tablet) {
  const SimTabletConfig& c = tablet.Config();
  const int index = Vbl_SetTabletType(c.normalVendorId, c.normalProductId, c.requestInterface, 0);
  HexLineList lines;
  if (index < 0 || Vbl_GetAsciiData(index, &lines) != 1)
    return "no image";
  std::vector<uint8_t> expected;
  if (!PaintExpectedFlash(lines, flash::kImageBase, flash::kImageSize, &expected)) {
    return "image not readable";
  }
  return CompareFlash(tablet.Bootloader().Flash(), expected, flash::kImageBase);
}

std::string ReleaseText(uint16_t release) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", release);
  return text;
}

void WriteResult(const Options& o, const SimTablet& tablet, const TabletRedirDevice& device) {
  if (o.result.empty())
    return;
  const SimTabletCounters& t = tablet.Counters();
  const SimBootloaderCounters& b = tablet.Bootloader().Counters();
  std::ofstream out(o.result);
  const char* mode = tablet.Mode() == SimMode::kNormal       ? "normal"
                     : tablet.Mode() == SimMode::kBootloader ? "bootloader"
                                                             : "off";
  char product[8];
  std::snprintf(product, sizeof product, "%04x", tablet.Config().normalProductId);
  out << "mode=" << mode << "\n"
      << "product=" << product << "\n"
      << "release=" << ReleaseText(tablet.FirmwareRelease()) << "\n"
      << "connects=" << device.Connects() << "\n"
      << "bootloader_requests=" << t.bootloaderRequests << "\n"
      << "application_starts=" << t.applicationStarts << "\n"
      << "unplugs=" << t.unplugs << "\n"
      << "erases=" << b.erases << "\n"
      << "boot_info_requests=" << b.framesByCommand[1] << "\n"
      << "records_programmed=" << b.recordsProgrammed << "\n"
      << "crc_requests=" << b.framesByCommand[4] << "\n"
      << "flash=" << CheckFlash(tablet) << "\n";
  const TabletRedirDevice::InputCounters input = device.Input();
  out << "reports_sent=" << input.sent << "\n"
      << "reports_waiting=" << input.waiting << "\n"
      << "in_receiving_starts=" << input.receivingStarts << "\n"
      << "in_receiving_stops=" << input.receivingStops << "\n";
}
}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: %s --socket PATH [--start normal|bootloader] [--unplug-at-record N]"
                 " [--restart-ms N] [--result FILE] [--connect-timeout-ms N] [--product PID]"
                 " [--release BCD] [--programmed-release BCD] [--reply-delay MS]"
                 " [--reply-delay-command CODE] [--serial TEXT] [--verbose]\n",
                 argv[0]);
    return 2;
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);

  SimTabletConfig config;
  config.startMode = o.start;
  config.normalProductId = o.normalProductId;
  config.firmwareRelease = o.firmwareRelease;
  config.programmedRelease = o.programmedRelease;
  SimTiming timing = SimTiming::Zero();
  timing.restartMs = o.restartMs;
  SimFaults faults;
  faults.unplugAtRecord = o.unplugAtRecord;
  SimTablet tablet(config, timing, faults);

  TabletRedirDevice device(tablet, o.verbose, o.serial);
  device.SetReplyDelay(o.replyDelayMs, o.replyDelayCommand);
  RedirConnection conn(device, o.verbose);
  device.Attach(&conn);
  if (!conn.Connect(o.socket, o.connectTimeoutMs)) {
    std::fprintf(stderr, "device: cannot connect to %s\n", o.socket.c_str());
    return 1;
  }
  std::fprintf(stderr, "device: connected to %s\n", o.socket.c_str());
  bool alive = true;
  while (alive && !g_stop) {
    const auto next = device.RunDue();
    alive = conn.Pump(false);
    int waitMs = 200;
    if (next != TabletRedirDevice::Clock::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          next - TabletRedirDevice::Clock::now());
      waitMs = static_cast<int>(std::clamp<int64_t>(left.count() + 1, 0, 200));
    }
    pollfd p{conn.Fd(), POLLIN, 0};
    const int r = ::poll(&p, 1, waitMs);
    if (r > 0)
      alive = conn.Pump(true) && alive;
  }
  std::fprintf(stderr, "device: %s\n", g_stop ? "stopped" : "peer gone");
  WriteResult(o, tablet, device);
  return 0;
}
