// vbl_station_soak [--tablets N] [--ports P] [--seed S]: the station (--watch) on the virtual
// bus for a simulated shift. One simulated operator per port plugs tablets of both models in
// one after another, each with a serial number of its own; some start in their bootloader, some
// answer a wrong checksum, and the operator pulls some out at random moments (during the
// update, right after "Burn success.", after the summary), swaps in the next one at once, or
// lets a verified tablet leave and come back (a USB reset). Each summary the station tells is
// taken by the tablet whose serial number it names, and checked against that tablet's flash.
// At the end one line tells the shift; the status is 1 when a tablet was mislabelled or left
// alone while not updated, or the open handles grew. --seed fixes each operator's choices (the
// threads' timing still varies from run to run).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/cli/render/RunEvents.h"
#include "app/cli/runners/TabletStation.h"
#include "app/dialog/StatusTexts.h"
#include "app/frontend/FrontEndOptions.h"
#include "app/frontend/FrontEndSetup.h"
#include "hex/HexManager.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "link/hid/virtual/VirtualHidBus.h"
#include "sim/VirtualTablet.h"

namespace {
using std::chrono::milliseconds;
using std::chrono::seconds;

const char* const kRows[] = {"0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1",
                             "0x1A2B,0x3C02,2,0x1A2B,0x3CFF,-1"};
const uint16_t kPids[] = {0x3C01, 0x3C02};

bool Verbose() {
  static const bool verbose = std::getenv("VBL_SOAK_VERBOSE") != nullptr;
  return verbose;
}

// What the station told, by location, for the operators to wait on. Each summary names the
// tablet it tells by its serial number, and is taken by that tablet's operator.
class ShiftEvents final : public IRunEvents {
 public:
  struct Told {
    std::string serial;
    int status = -1;
    std::string text;
  };
  void Status(const std::string& location, const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Verbose())
      std::fprintf(stderr, "%s status: %s\n", location.c_str(), text.c_str());
    Place& place = m_places[location];
    if (text == text::kBurnSuccess)
      ++place.burnSuccesses;
    if (text.find("left alone") != std::string::npos)
      ++place.leftAlone;
    ++place.statuses;
    m_changed.notify_all();
  }
  void Progress(const std::string&, const std::string&, int, int, int) override {}
  void Outcome(const std::string&, int, const std::string&) override {}
  void Tablet(const PresentTablet&) override {}
  void Summary(const std::string& location, int status, const std::string& text) override {
    TabletSummary(location, std::string(), status, text);
  }
  void TabletSummary(const std::string& location, const std::string& serial, int status,
                     const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Verbose())
      std::fprintf(stderr, "%s summary (serial %s): %d %s\n", location.c_str(), serial.c_str(),
                   status, text.c_str());
    m_places[location].summaries.push_back(Told{serial, status, text});
    m_changed.notify_all();
  }
  void Finished(int, int, int) override {}
  void Restart(const std::string& location, const RestartConfirmation& how) override {
    if (Verbose() && !how.confirmed)
      std::fprintf(stderr, "%s: %s\n", location.c_str(), how.note.c_str());
  }
  void Error(const std::string& location, const std::string& text) override {
    if (Verbose())
      std::fprintf(stderr, "%s error: %s\n", location.c_str(), text.c_str());
  }
  void Note(const std::string& location, const std::string& text) override {
    if (Verbose())
      std::fprintf(stderr, "%s note: %s\n", location.c_str(), text.c_str());
  }

  struct Place {
    size_t statuses = 0;
    size_t burnSuccesses = 0;
    size_t leftAlone = 0;
    std::vector<Told> summaries;  // not yet taken by the tablet they tell
    bool Has(const std::string& serial) const {
      return std::any_of(summaries.begin(), summaries.end(),
                         [&](const Told& told) { return told.serial == serial; });
    }
  };
  // Waits until `done` holds for the place (or the time is out); returns the place's counts
  // then.
  Place WaitFor(const std::string& location, const std::function<bool(const Place&)>& done,
                milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, timeout, [&] { return done(m_places[location]); });
    return m_places[location];
  }
  // Waits for the summary of the tablet with `serial` at `location` and takes it; false when
  // none came in time.
  bool Take(const std::string& location, const std::string& serial, milliseconds timeout,
            Told* told) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Place& place = m_places[location];
    if (!m_changed.wait_for(lock, timeout, [&] { return place.Has(serial); }))
      return false;
    const auto it = std::find_if(place.summaries.begin(), place.summaries.end(),
                                 [&](const Told& t) { return t.serial == serial; });
    *told = std::move(*it);
    place.summaries.erase(it);
    return true;
  }
  // The summaries no tablet took, one line each.
  std::vector<std::string> Untaken() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> lines;
    for (const auto& place : m_places) {
      for (const Told& told : place.second.summaries)
        lines.push_back(place.first + ": summary of no tablet (serial " + told.serial +
                        "): " + std::to_string(told.status) + " " + told.text);
    }
    return lines;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<std::string, Place> m_places;
};

struct ImageCheck {
  uint32_t start = 0;
  uint32_t length = 0;
  uint16_t crc = 0;
};

ImageCheck LibraryImageOf(uint16_t pid) {
  HexLineList lines;
  const int index = Vbl_SetTabletType(0x1A2B, pid, 2, 0);
  ImageCheck check;
  if (index < 0 || Vbl_GetAsciiData(index, &lines) <= 0)
    return check;
  CHexManager hex;
  hex.m_hexLines = lines;
  hex.VerifyFlash(&check.start, &check.length, &check.crc);
  return check;
}

long ProcStatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0)
      return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

long OpenFds() {
  long count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++count;
  return count;
}

struct Tally {
  std::mutex mutex;
  int tablets = 0;
  int updatedOnce = 0;
  int toldFailed = 0;
  int mislabelled = 0;
  int leftAlone = 0;
  std::vector<std::string> faults;  // what was mislabelled or left alone, for the log
};

enum class Move { kWait, kReenumerate, kPullDuring, kPullAfterBurn, kSwapAfterBurn };

struct Shift {
  FrontEndSetup* setup = nullptr;
  ShiftEvents* events = nullptr;
  ImageCheck images[2];
  std::atomic<int> next{0};
  int total = 0;
  Tally tally;
};

// Takes the summary of `tablet` at `location` and checks what it says against the tablet's
// flash; returns the summary taken (null: none came). The last one stays valid until the
// next call on the same thread.
const ShiftEvents::Told* Judge(Shift& shift, const std::string& location, Move move,
                               VirtualTablet& tablet, milliseconds patience) {
  std::string serial;
  tablet.With([&](SimTablet& s) { serial = s.Config().serial; });
  thread_local ShiftEvents::Told told;
  const bool came = shift.events->Take(location, serial, patience, &told);
  uint32_t erases = 0;
  bool right = false;
  bool other = false;
  tablet.With([&](SimTablet& s) {
    erases = s.Bootloader().Counters().erases;
    const uint16_t pid = s.Config().normalProductId;
    const ImageCheck& mine = shift.images[pid == kPids[0] ? 0 : 1];
    const ImageCheck& theirs = shift.images[pid == kPids[0] ? 1 : 0];
    right = s.Bootloader().FlashCrc(mine.start, mine.length) == mine.crc;
    // Only where the two models' images differ can one show the other's.
    other = theirs.crc != mine.crc &&
            s.Bootloader().FlashCrc(theirs.start, theirs.length) == theirs.crc;
    if (Verbose())
      std::fprintf(stderr, "%s %s: move %d, started %s, erases %u, right %d, told %s\n",
                   location.c_str(), serial.c_str(), static_cast<int>(move),
                   s.Config().startMode == SimMode::kBootloader ? "in its bootloader" : "normal",
                   erases, right ? 1 : 0,
                   came ? (std::to_string(told.status) + " " + told.text).c_str() : "nothing");
  });
  std::lock_guard<std::mutex> lock(shift.tally.mutex);
  ++shift.tally.tablets;
  const std::string what =
      location + " " + serial + " (move " + std::to_string(static_cast<int>(move)) + ")";
  if (!came) {
    if (!right) {
      ++shift.tally.leftAlone;
      shift.tally.faults.push_back(what + ": left alone, no summary");
    }
    return nullptr;
  }
  if (told.status != 0)
    ++shift.tally.toldFailed;
  if (erases == 1 && right)
    ++shift.tally.updatedOnce;
  if (other || (told.status == 0 && !right)) {
    ++shift.tally.mislabelled;
    shift.tally.faults.push_back(what + ": told " + std::to_string(told.status) + " " + told.text +
                                 (other ? " (shows the other model's image)" : ""));
  }
  return &told;
}

// The next tablet of the shift (its index), or -1 once all are taken.
int NextTablet(Shift& shift) {
  int k = shift.next.load();
  do {
    if (k >= shift.total)
      return -1;
  } while (!shift.next.compare_exchange_weak(k, k + 1));
  return k;
}

// One operator at one port, until the shift's tablets are all taken.
void Operate(Shift& shift, int port, uint32_t seed) {
  std::mt19937 random(seed);
  const std::string location = "port-" + std::to_string(port);
  // Long enough for any update, the wait for its bootloader and the wait for its return.
  const milliseconds patience = seconds(120);
  std::unique_ptr<VirtualTablet> swapped;  // pulled, its summary still awaited
  for (;;) {
    const int k = NextTablet(shift);
    if (k < 0)
      break;
    const int model = k % 2;
    SimTabletConfig config;
    config.normalProductId = kPids[model];
    config.requestInterface = 2;
    char serial[16];
    std::snprintf(serial, sizeof serial, "SOAK%05d", k);
    config.serial = serial;
    const unsigned roll = random() % 100;
    config.startMode = roll < 8 ? SimMode::kBootloader : SimMode::kNormal;
    SimFaults faults;
    faults.wrongCrc = roll >= 8 && roll < 14;
    Move move = Move::kWait;  // kPullDuring only without a swapped tablet's lines under way
    const unsigned how = random() % 100;
    if (how < 10)
      move = Move::kReenumerate;
    else if (how < 20 && !swapped)
      move = Move::kPullDuring;
    else if (how < 30)
      move = Move::kPullAfterBurn;
    else if (how < 40)
      move = Move::kSwapAfterBurn;

    const ShiftEvents::Place before = shift.events->WaitFor(
        location, [](const ShiftEvents::Place&) { return true; }, milliseconds(0));
    auto tablet =
        std::make_unique<VirtualTablet>(*shift.setup->Bus(), config, SimTiming::Zero(), faults,
                                        static_cast<uint32_t>(1000 + k), location);
    if (move == Move::kPullDuring) {
      // A moment into the update: after its first status line, a few milliseconds later.
      shift.events->WaitFor(
          location, [&](const ShiftEvents::Place& p) { return p.statuses > before.statuses; },
          patience);
      std::this_thread::sleep_for(milliseconds(random() % 20));
      tablet->PullOut();
    } else if (move == Move::kPullAfterBurn || move == Move::kSwapAfterBurn) {
      shift.events->WaitFor(
          location,
          [&](const ShiftEvents::Place& p) {
            return p.burnSuccesses > before.burnSuccesses || p.Has(config.serial);
          },
          patience);
      tablet->PullOut();
    }
    if (move == Move::kSwapAfterBurn) {
      // The next tablet goes in at once; this one's summary is awaited during that one's turn.
      if (swapped)
        Judge(shift, location, move, *swapped, patience);
      swapped = std::move(tablet);
      continue;
    }
    if (swapped) {
      Judge(shift, location, move, *swapped, patience);
      swapped.reset();
    }
    const ShiftEvents::Told* told = Judge(shift, location, move, *tablet, patience);
    if (move == Move::kReenumerate && told != nullptr && told->status == 0) {
      // A USB reset of the verified tablet: it is known again and left alone.
      const ShiftEvents::Place now = shift.events->WaitFor(
          location, [](const ShiftEvents::Place&) { return true; }, milliseconds(0));
      tablet->PullOut();
      tablet->PlugIn(SimMode::kNormal);
      shift.events->WaitFor(
          location, [&](const ShiftEvents::Place& p) { return p.leftAlone > now.leftAlone; },
          patience);
    }
    tablet->PullOut();
    tablet.reset();
  }
  if (swapped)
    Judge(shift, location, Move::kSwapAfterBurn, *swapped, patience);
}
}  // namespace

int main(int argc, char** argv) {
  int tablets = 2000;
  int ports = 4;
  uint32_t seed = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const long value = std::strtol(argv[i + 1], nullptr, 10);
    if (name == "--tablets")
      tablets = static_cast<int>(value);
    else if (name == "--ports")
      ports = static_cast<int>(value);
    else if (name == "--seed")
      seed = static_cast<uint32_t>(value);
  }
#ifdef __GLIBC__
  // One malloc arena unless told otherwise: glibc gives new threads arenas of their own, up to
  // eight per core, and each keeps the memory freed in it; with every tablet's threads new,
  // the figures would show how many arenas exist so far instead of what the station keeps.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr)
    mallopt(M_ARENA_MAX, 1);
#endif
  if (tablets < 1 || ports < 1) {
    std::fprintf(stderr, "usage: vbl_station_soak [--tablets N] [--ports P] [--seed S]\n");
    return 2;
  }

  const std::filesystem::path config =
      std::filesystem::temp_directory_path() /
      ("vbl_station_soak_" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".ini");
  {
    std::ofstream out(config);
    out << "[Products]\nListNum=2\n1=" << kRows[0] << "\n2=" << kRows[1] << "\n";
  }
  FrontEndProgram program;
  program.name = "VarnBootLoaderCli";
  program.console = true;
  FrontEndOptions options;
  std::vector<std::string> args{"--config",     config.string(), "--simulate",
                                "--zero-delay", "--no-progress", "--watch"};
  if (const char* trace = std::getenv("VBL_SOAK_TRACE")) {
    args.push_back("--trace");
    args.push_back(trace);
  }
  const FrontEndParse parse = ParseFrontEndOptions(args, program, &options);
  if (!parse.proceed) {
    std::fprintf(stderr, "%s\n", parse.output.c_str());
    return 2;
  }
  FrontEndSetup setup(options);
  std::string error;
  if (!setup.Init(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  setup.Tablets().front()->PullOut();  // the setup's own tablet takes no part

  Shift shift;
  shift.setup = &setup;
  ShiftEvents events;
  shift.events = &events;
  shift.images[0] = LibraryImageOf(kPids[0]);
  shift.images[1] = LibraryImageOf(kPids[1]);
  shift.total = tablets;

  TabletStation station(setup, options, nullptr, events);
  int status = -1;
  std::thread runner([&] { status = station.Run(); });
  std::this_thread::sleep_for(milliseconds(100));

  // The start's figures after a first stretch of the shift, once every port has had tablets.
  const int warmUp = std::min(tablets / 2, 10 * ports);
  shift.total = warmUp;
  std::vector<std::thread> operators;
  for (int p = 0; p < ports; ++p)
    operators.emplace_back(Operate, std::ref(shift), p, seed * 7919u + static_cast<uint32_t>(p));
  for (std::thread& t : operators)
    t.join();
  const long peakStart = ProcStatusKb("VmHWM:");
  const long fdsStart = OpenFds();
  shift.total = tablets;
  operators.clear();
  for (int p = 0; p < ports; ++p)
    operators.emplace_back(Operate, std::ref(shift), p, seed * 104729u + static_cast<uint32_t>(p));
  for (std::thread& t : operators)
    t.join();
  const long peakEnd = ProcStatusKb("VmHWM:");
  const long fdsEnd = OpenFds();

  station.Stop();
  runner.join();
  std::filesystem::remove(config);

  for (const std::string& fault : shift.tally.faults)
    std::fprintf(stderr, "%s\n", fault.c_str());
  for (const std::string& line : events.Untaken())
    std::fprintf(stderr, "%s\n", line.c_str());
  std::printf(
      "station soak: tablets %d, updated exactly once %d, told as failed %d, mislabelled %d, "
      "left alone while not updated %d, peak memory %ld kB at the start, %ld kB at the end, "
      "open handles %ld at the start, %ld at the end\n",
      shift.tally.tablets, shift.tally.updatedOnce, shift.tally.toldFailed, shift.tally.mislabelled,
      shift.tally.leftAlone, peakStart, peakEnd, fdsStart, fdsEnd);
  return shift.tally.mislabelled == 0 && shift.tally.leftAlone == 0 && fdsEnd <= fdsStart ? 0 : 1;
}
