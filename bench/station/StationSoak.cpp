// vbl_station_soak [--tablets N] [--ports P] [--seed S]: the station (--watch) on the virtual
// bus for a simulated shift. One simulated operator per port plugs tablets of both models in
// one after another: most with a serial number of their own, some with one they share ("SAME",
// as many firmwares give every unit; two may be plugged in at once at different ports), some
// with none; some start in their bootloader, some answer a wrong checksum, and the operator
// pulls some out at random moments (during the update, right after "Burn success.", after the
// summary), swaps in the next one at once, or lets a verified tablet leave and come back (a USB
// reset). After a pull-out during an update, the next one at that port may be a board of the
// other model already in its bootloader, without a serial number: its bootloader identity is
// both rows', so the station must refuse it (status 18) and erase nothing.
//
// A serial number tells no tablet for sure, so summaries are matched by place and order: the
// station updates one tablet at a time at each place, so the n-th summary at a port tells the
// n-th tablet plugged in there. A verified tablet that comes back after a USB reset is the same
// tablet: it is owed no summary when the station knows it again ("left alone until it is
// unplugged"), and takes the port's next summary when the station takes it for a new one (its
// serial number repeated or missing). A history file in a temporary folder is read back at the
// end: each summary taken must have its record, in the same order at its place, with the
// summary's serial number and status.
//
// At the end one line tells the shift; the status is 1 when a tablet was mislabelled (got the
// other model's image, or a summary that does not fit it), was left alone while not updated,
// got no summary or no record, a summary or a record was of no tablet, or the open handles
// grew. --seed fixes each operator's choices (the threads' timing still varies from run to
// run). VBL_SOAK_VERBOSE=1 traces each tablet on standard error.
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
#include <set>
#include <string>
#include <thread>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <nlohmann/json.hpp>

#include "app/cli/ExitStatus.h"
#include "app/cli/history/RunHistory.h"
#include "app/cli/render/RunEvents.h"
#include "app/cli/runners/RunStartChecks.h"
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
// The serial number that several tablets share.
const char kRepeatedSerial[] = "SAME";
const char kLeftAlone[] = "left alone until it is unplugged";

bool Verbose() {
  static const bool verbose = std::getenv("VBL_SOAK_VERBOSE") != nullptr;
  return verbose;
}

// What the station told, by location, for the operators to wait on. The summaries at each
// place are kept in the order told: the n-th is taken by the n-th tablet owed one there.
class ShiftEvents final : public IRunEvents {
 public:
  struct Told {
    std::string serial;
    int status = -1;
    std::string text;
    bool taken = false;
  };
  // What has happened at a place so far.
  struct Counts {
    size_t statuses = 0;
    size_t burnSuccesses = 0;
    size_t leftAlone = 0;  // "updated and verified here before ...: left alone ..."
    size_t summaries = 0;
  };

  void Status(const std::string& location, const std::string& text) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Verbose())
      std::fprintf(stderr, "%s status: %s\n", location.c_str(), text.c_str());
    Counts& counts = m_places[location].counts;
    if (text == text::kBurnSuccess)
      ++counts.burnSuccesses;
    if (text.find(kLeftAlone) != std::string::npos)
      ++counts.leftAlone;
    ++counts.statuses;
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
    Place& place = m_places[location];
    if (Verbose())
      std::fprintf(stderr, "%s summary %zu (serial %s): %d %s\n", location.c_str(),
                   place.summaries.size(), serial.c_str(), status, text.c_str());
    place.summaries.push_back(Told{serial, status, text, false});
    ++place.counts.summaries;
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

  // Waits until `done` holds for the place's counts (or the time is out); returns them then.
  Counts WaitFor(const std::string& location, const std::function<bool(const Counts&)>& done,
                 milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const Counts& counts = m_places[location].counts;
    m_changed.wait_for(lock, timeout, [&] { return done(counts); });
    return counts;
  }
  Counts Now(const std::string& location) {
    return WaitFor(
        location, [](const Counts&) { return true; }, milliseconds(0));
  }
  // Waits for the place's summary `index` (0-based, in the order told) and takes it; false when
  // none came in time.
  bool Take(const std::string& location, size_t index, milliseconds timeout, Told* told) {
    std::unique_lock<std::mutex> lock(m_mutex);
    Place& place = m_places[location];
    if (!m_changed.wait_for(lock, timeout, [&] { return place.summaries.size() > index; }))
      return false;
    place.summaries[index].taken = true;
    *told = place.summaries[index];
    return true;
  }
  // The summaries no tablet took, one line each.
  std::vector<std::string> Untaken() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> lines;
    for (const auto& place : m_places) {
      for (size_t i = 0; i < place.second.summaries.size(); ++i) {
        const Told& told = place.second.summaries[i];
        if (!told.taken)
          lines.push_back(place.first + ": summary " + std::to_string(i) +
                          " of no tablet (serial " + told.serial +
                          "): " + std::to_string(told.status) + " " + told.text);
      }
    }
    return lines;
  }

 private:
  struct Place {
    Counts counts;
    std::vector<Told> summaries;  // in the order told
  };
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

enum class Move { kWait, kReenumerate, kPullDuring, kPullAfterBurn, kSwapAfterBurn };
const char* const kMoveNames[] = {"wait", "usb-reset", "pull-during", "pull-after-burn",
                                  "swap-after-burn"};

// A summary a tablet took, to be matched with its record at the end.
struct Owed {
  std::string location;
  size_t index = 0;  // among the place's summaries
  std::string serial;
  int status = -1;
  std::string text;
  std::string what;  // the tablet, for the log
};

struct Tally {
  std::mutex mutex;
  int tablets = 0;
  int repeatedSerial = 0;
  int noSerial = 0;
  int boards = 0;  // the other model's boards in their bootloader at a freed port
  int updatedOnce = 0;
  int toldFailed = 0;
  int refused = 0;  // told status 18
  int mislabelled = 0;
  int leftAlone = 0;
  int noSummary = 0;
  std::vector<Owed> owed;
  std::vector<std::string> faults;  // what went wrong, for the log
};

// What an operator plugs in next.
struct Plan {
  int k = 0;  // the tablet's number in the shift
  int model = 0;
  std::string serial;
  bool repeated = false;  // shares its serial number
  SimMode start = SimMode::kNormal;
  bool wrongCrc = false;
  // A board of the other model in its bootloader, plugged in where the last tablet was pulled
  // out during its update: it must be refused.
  bool board = false;
  Move move = Move::kWait;
  bool boardAfter = false;  // with kPullDuring: a board goes in next
};

struct Plugged {
  Plan plan;
  std::unique_ptr<VirtualTablet> tablet;
  size_t summary = 0;  // the index of the summary it is owed among its place's
  // The station told nothing of it for a whole patience already: its summary is not awaited
  // again as long.
  bool waitedOut = false;
};

// One port's operator's state, kept from one stretch of the shift to the next.
struct Port {
  size_t owed = 0;   // summaries owed at this port so far: the next tablet's index
  int boardOf = -1;  // a board of this model goes in next (-1: none)
  // Tablets here that got no summary: the later ones' summaries come that many places earlier.
  // Tablets are judged in the order they are owed their summaries.
  size_t missed = 0;
  size_t Told(size_t owed) const { return owed - missed; }
};

struct Shift {
  FrontEndSetup* setup = nullptr;
  ShiftEvents* events = nullptr;
  ImageCheck images[2];
  std::atomic<int> next{0};
  int total = 0;
  std::vector<Port> ports;
  Tally tally;
};

// Long enough for any update, the wait for its bootloader and the wait for its return.
constexpr milliseconds kPatience = seconds(120);

std::string Describe(const std::string& location, const Plan& plan, bool replug) {
  char text[192];
  std::snprintf(text, sizeof text, "%s tablet %d (%04X, serial %s, %s%s, %s%s)", location.c_str(),
                plan.k, kPids[plan.model], plan.serial.empty() ? "none" : plan.serial.c_str(),
                plan.start == SimMode::kBootloader ? "in its bootloader" : "normal",
                plan.board ? ", the other model's board at a freed port" : "",
                kMoveNames[static_cast<int>(plan.move)], replug ? ", back after a USB reset" : "");
  return text;
}

// Takes the summary `plugged` is owed at `location` and checks what it says against the
// tablet's flash; returns the summary taken (null: none came). `replug`: the tablet came back
// after a USB reset and the station took it for a new one. The summary returned stays valid
// until the next call on the same thread.
const ShiftEvents::Told* Judge(Shift& shift, Port& port, const std::string& location,
                               Plugged& plugged, bool replug) {
  const Plan& plan = plugged.plan;
  thread_local ShiftEvents::Told told;
  const size_t index = port.Told(plugged.summary);
  const bool came =
      shift.events->Take(location, index, plugged.waitedOut ? milliseconds(0) : kPatience, &told);
  if (!came)
    ++port.missed;
  uint32_t erases = 0;
  bool right = false;
  bool other = false;
  plugged.tablet->With([&](SimTablet& s) {
    erases = s.Bootloader().Counters().erases;
    const ImageCheck& mine = shift.images[plan.model];
    const ImageCheck& theirs = shift.images[1 - plan.model];
    right = s.Bootloader().FlashCrc(mine.start, mine.length) == mine.crc;
    // Only where the two models' images differ can one show the other's.
    other = theirs.crc != mine.crc &&
            s.Bootloader().FlashCrc(theirs.start, theirs.length) == theirs.crc;
  });
  const std::string what = Describe(location, plan, replug);
  if (Verbose()) {
    std::fprintf(
        stderr, "%s: summary %zu, erases %u, right %d, told %s\n", what.c_str(), index, erases,
        right ? 1 : 0,
        came ? (std::to_string(told.status) + " " + told.text + " (serial " + told.serial + ")")
                   .c_str()
             : "nothing");
  }
  std::lock_guard<std::mutex> lock(shift.tally.mutex);
  Tally& tally = shift.tally;
  if (!replug) {
    ++tally.tablets;
    tally.repeatedSerial += plan.repeated ? 1 : 0;
    tally.noSerial += plan.serial.empty() ? 1 : 0;
    tally.boards += plan.board ? 1 : 0;
  }
  if (!came) {
    ++tally.noSummary;
    if (!right)
      ++tally.leftAlone;
    tally.faults.push_back(what + ": no summary" + (right ? "" : ", left alone while not updated"));
    return nullptr;
  }
  tally.owed.push_back(Owed{location, index, told.serial, told.status, told.text, what});
  if (told.status != 0)
    ++tally.toldFailed;
  if (told.status == exitstatus::kAmbiguousBootloader)
    ++tally.refused;
  if (erases == 1 && right && !replug)
    ++tally.updatedOnce;
  std::string wrong;
  if (other)
    wrong += "; shows the other model's image";
  if (told.status == 0 && !right)
    wrong += "; told success without its image";
  if (told.serial != plan.serial)
    wrong += "; the summary names serial " + (told.serial.empty() ? "none" : told.serial);
  if (plan.board && (told.status != exitstatus::kAmbiguousBootloader || erases != 0))
    wrong +=
        "; not refused for its shared bootloader identity (erases " + std::to_string(erases) + ")";
  if (!wrong.empty()) {
    ++tally.mislabelled;
    tally.faults.push_back(what + ": told " + std::to_string(told.status) + " " + told.text +
                           wrong);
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

// The operator's choices for tablet `k`: its serial number, mode, fault and move.
Plan Choose(int k, Port& port, bool swapPending, std::mt19937& random) {
  Plan plan;
  plan.k = k;
  if (port.boardOf >= 0) {
    plan.model = port.boardOf;
    plan.start = SimMode::kBootloader;
    plan.board = true;
    port.boardOf = -1;
    return plan;
  }
  plan.model = static_cast<int>(random() % 2);
  const unsigned named = random() % 100;
  if (named < 15) {
    plan.serial = kRepeatedSerial;
    plan.repeated = true;
  } else if (named >= 30) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "SOAK%05d", k);
    plan.serial = serial;
  }
  const unsigned roll = random() % 100;
  plan.start = roll < 8 ? SimMode::kBootloader : SimMode::kNormal;
  plan.wrongCrc = roll >= 8 && roll < 14;
  // kPullDuring only without a swapped tablet's update under way at the port.
  const unsigned how = random() % 100;
  if (how < 10)
    plan.move = Move::kReenumerate;
  else if (how < 20 && !swapPending)
    plan.move = Move::kPullDuring;
  else if (how < 30)
    plan.move = Move::kPullAfterBurn;
  else if (how < 40)
    plan.move = Move::kSwapAfterBurn;
  plan.boardAfter = random() % 2 == 0;
  return plan;
}

// Whether `next`, plugged in at once where `swapped` was pulled out right after its "Burn
// success.", shows nothing that tells it from the swapped tablet coming back: no serial number
// that differs from the swapped one's, and the same model in normal mode, or any model in its
// bootloader (both rows share it: the swapped one's bootloader still there). No station can tell
// them apart.
bool LooksLikeItsReturn(const Plan& swapped, const Plan& next) {
  const bool untold =
      next.serial.empty() || swapped.serial.empty() || next.serial == swapped.serial;
  return untold && (next.start == SimMode::kBootloader || next.model == swapped.model);
}

// One operator at one port, until the shift's tablets are all taken.
void Operate(Shift& shift, int portIndex, uint32_t seed) {
  std::mt19937 random(seed);
  Port& port = shift.ports[static_cast<size_t>(portIndex)];
  const std::string location = "port-" + std::to_string(portIndex);
  std::unique_ptr<Plugged> swapped;  // pulled, its summary still awaited
  for (;;) {
    const int k = NextTablet(shift);
    if (k < 0)
      break;
    auto plugged = std::make_unique<Plugged>();
    plugged->plan = Choose(k, port, swapped != nullptr, random);
    const Plan& plan = plugged->plan;
    if (swapped && LooksLikeItsReturn(swapped->plan, plan)) {
      // It goes in once the swapped one's summary has come.
      Judge(shift, port, location, *swapped, false);
      swapped.reset();
    }
    SimTabletConfig config;
    config.normalProductId = kPids[plan.model];
    config.requestInterface = 2;
    config.serial = plan.serial;
    config.startMode = plan.start;
    SimFaults faults;
    faults.wrongCrc = plan.wrongCrc;

    const ShiftEvents::Counts before = shift.events->Now(location);
    plugged->summary = port.owed++;
    const size_t index = plugged->summary;
    plugged->tablet =
        std::make_unique<VirtualTablet>(*shift.setup->Bus(), config, SimTiming::Zero(), faults,
                                        static_cast<uint32_t>(1000 + k), location);
    VirtualTablet& tablet = *plugged->tablet;
    if (plan.move == Move::kPullDuring) {
      // A moment into the update: after its first status line, a few milliseconds later.
      const auto begun = [&](const ShiftEvents::Counts& c) {
        return c.statuses > before.statuses || c.summaries > port.Told(index);
      };
      plugged->waitedOut = !begun(shift.events->WaitFor(location, begun, kPatience));
      std::this_thread::sleep_for(milliseconds(random() % 20));
      tablet.PullOut();
      // The port is freed once its summary has come; a board may go in then.
      if (plan.start == SimMode::kNormal && plan.boardAfter)
        port.boardOf = 1 - plan.model;
    } else if (plan.move == Move::kPullAfterBurn || plan.move == Move::kSwapAfterBurn) {
      const auto burnt = [&](const ShiftEvents::Counts& c) {
        return c.burnSuccesses > before.burnSuccesses || c.summaries > port.Told(index);
      };
      plugged->waitedOut = !burnt(shift.events->WaitFor(location, burnt, kPatience));
      tablet.PullOut();
    }
    if (plan.move == Move::kSwapAfterBurn && !plugged->waitedOut) {
      // The next tablet goes in at once; this one's summary is awaited during that one's turn.
      // (One the station told nothing of is judged first: were its summary never told, the
      // next one's would come in its place.)
      if (swapped)
        Judge(shift, port, location, *swapped, false);
      swapped = std::move(plugged);
      continue;
    }
    if (swapped) {
      Judge(shift, port, location, *swapped, false);
      swapped.reset();
    }
    const ShiftEvents::Told* told = Judge(shift, port, location, *plugged, false);
    if (plan.move == Move::kReenumerate && told != nullptr && told->status == 0) {
      // A USB reset of the verified tablet. With a serial number of its own it is known again
      // and left alone; with one repeated or none the station may take it for a new tablet,
      // which is owed the port's next summary.
      const ShiftEvents::Counts now = shift.events->Now(location);
      tablet.PullOut();
      tablet.PlugIn(SimMode::kNormal);
      const ShiftEvents::Counts then = shift.events->WaitFor(
          location,
          [&](const ShiftEvents::Counts& c) {
            return c.leftAlone > now.leftAlone || c.summaries > port.Told(port.owed);
          },
          kPatience);
      if (then.summaries > port.Told(port.owed)) {
        plugged->summary = port.owed++;
        Judge(shift, port, location, *plugged, true);
      } else if (then.leftAlone == now.leftAlone) {
        std::lock_guard<std::mutex> lock(shift.tally.mutex);
        ++shift.tally.noSummary;
        shift.tally.faults.push_back(Describe(location, plan, true) +
                                     ": neither left alone nor told a summary");
      }
    }
    tablet.PullOut();
  }
  if (swapped)
    Judge(shift, port, location, *swapped, false);
}

// A record of the history file, as far as it is matched.
struct Record {
  std::string location;
  std::string serial;
  int status = -1;
  std::string text;
  bool matched = false;
};

std::string TextOf(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads the history file's records by location, in the order written; lines that are no
// record are told in `faults`.
std::map<std::string, std::vector<Record>> ReadRecords(const std::filesystem::path& path,
                                                       std::vector<std::string>* faults) {
  std::map<std::string, std::vector<Record>> records;
  std::ifstream in(path);
  size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    if (!object.is_object() || !object.contains("status") || !object["status"].is_number()) {
      faults->push_back("history line " + std::to_string(number) + " is no record: " + line);
      continue;
    }
    Record record;
    record.location = TextOf(object, "location");
    record.serial = TextOf(object, "serial");
    record.status = object["status"].get<int>();
    record.text = TextOf(object, "text");
    records[record.location].push_back(std::move(record));
  }
  return records;
}

// Matches every summary taken with a record at its place, in order: the record after the
// previous match that names the same serial number and status. Returns how many had none;
// the records left over are told in `faults` and counted in `spare`.
int MatchRecords(std::vector<Owed> owed, std::map<std::string, std::vector<Record>>& records,
                 std::vector<std::string>* faults, int* spare) {
  std::sort(owed.begin(), owed.end(), [](const Owed& a, const Owed& b) {
    return a.location != b.location ? a.location < b.location : a.index < b.index;
  });
  int missing = 0;
  std::map<std::string, size_t> cursor;
  for (const Owed& summary : owed) {
    std::vector<Record>& list = records[summary.location];
    size_t& at = cursor[summary.location];
    size_t found = at;
    while (found < list.size() &&
           (list[found].serial != summary.serial || list[found].status != summary.status))
      ++found;
    if (found == list.size()) {
      ++missing;
      faults->push_back(summary.what + ": no record of its summary " +
                        std::to_string(summary.status) + " " + summary.text);
      continue;
    }
    list[found].matched = true;
    at = found + 1;
  }
  *spare = 0;
  for (const auto& place : records) {
    for (const Record& record : place.second) {
      if (record.matched)
        continue;
      ++*spare;
      faults->push_back((place.first.empty() ? std::string("(no location)") : place.first) +
                        ": record of no tablet (serial " +
                        (record.serial.empty() ? "none" : record.serial) +
                        "): " + std::to_string(record.status) + " " + record.text);
    }
  }
  return missing;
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

  // config.ini and the history file, in a folder of the shift's own.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("vbl_station_soak_" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  const std::filesystem::path config = folder / "config.ini";
  const std::filesystem::path historyPath = folder / "history.jsonl";
  {
    std::ofstream out(config);
    out << "[Products]\nListNum=2\n1=" << kRows[0] << "\n2=" << kRows[1] << "\n";
    if (!out) {
      std::fprintf(stderr, "%s cannot be written\n", config.string().c_str());
      return 2;
    }
  }
  FrontEndProgram program;
  program.name = "VarnBootLoaderCli";
  program.console = true;
  FrontEndOptions options;
  std::vector<std::string> args{"--config",       config.string(),     "--simulate",
                                "--zero-delay",   "--no-progress",     "--watch",
                                "--history-file", historyPath.string()};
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
  shift.ports.resize(static_cast<size_t>(ports));

  // Every tablet's record goes to the shift's history file, as the console program writes it.
  RunHistory history;
  if (OpenRunHistory(options, &history, events) != 0) {
    std::fprintf(stderr, "%s cannot be opened\n", historyPath.string().c_str());
    return 2;
  }
  int status = -1;
  long peakStart = 0;
  long peakEnd = 0;
  long fdsStart = 0;
  long fdsEnd = 0;
  {
    RunInputs inputs;
    inputs.history = &history;
    TabletStation station(setup, options, inputs, events);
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
    peakStart = ProcStatusKb("VmHWM:");
    fdsStart = OpenFds();
    shift.total = tablets;
    operators.clear();
    for (int p = 0; p < ports; ++p)
      operators.emplace_back(Operate, std::ref(shift), p,
                             seed * 104729u + static_cast<uint32_t>(p));
    for (std::thread& t : operators)
      t.join();
    peakEnd = ProcStatusKb("VmHWM:");
    fdsEnd = OpenFds();

    station.Stop();
    runner.join();
  }

  Tally& tally = shift.tally;
  std::map<std::string, std::vector<Record>> written = ReadRecords(historyPath, &tally.faults);
  int spareRecords = 0;
  const int noRecord = MatchRecords(tally.owed, written, &tally.faults, &spareRecords);
  const std::vector<std::string> untaken = events.Untaken();
  for (const std::string& fault : tally.faults)
    std::fprintf(stderr, "%s\n", fault.c_str());
  for (const std::string& line : untaken)
    std::fprintf(stderr, "%s\n", line.c_str());
  const bool faulty = !tally.faults.empty() || !untaken.empty();
  if (faulty)
    std::fprintf(stderr, "the shift's history file is kept: %s\n", historyPath.string().c_str());
  else
    std::filesystem::remove_all(folder, made);

  std::printf(
      "station soak: tablets %d (serial number repeated %d, none %d; the other model's boards "
      "in their bootloader %d), updated exactly once %d, told as failed %d (refused as "
      "ambiguous %d), mislabelled %d, left alone while not updated %d, without a summary %d, "
      "without a record %d, summaries of no tablet %zu, records of no tablet %d, peak memory "
      "%ld kB at the start, %ld kB at the end, open handles %ld at the start, %ld at the end\n",
      tally.tablets, tally.repeatedSerial, tally.noSerial, tally.boards, tally.updatedOnce,
      tally.toldFailed, tally.refused, tally.mislabelled, tally.leftAlone, tally.noSummary,
      noRecord, untaken.size(), spareRecords, peakStart, peakEnd, fdsStart, fdsEnd);
  const bool clean = tally.mislabelled == 0 && tally.leftAlone == 0 && tally.noSummary == 0 &&
                     noRecord == 0 && untaken.empty() && spareRecords == 0 && !faulty &&
                     fdsEnd <= fdsStart;
  return clean ? 0 : 1;
}
