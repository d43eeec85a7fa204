#include "tests/e2e/UpdateRunHarness.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <type_traits>

#include "app/cli/ExitStatus.h"
#include "app/cli/render/PlainRunText.h"
#include "app/cli/runners/OneTabletRun.h"
#include "app/dialog/TimeScale.h"
#include "app/dialog/WindowLayer.h"
#include "hex/FlashModel.h"
#include "imagelib/VarnBootLoaderSrc.h"
#include "link/Frame.h"
#include "link/hid/virtual/VirtualHidBus.h"
#include "sim/ExpectedFlash.h"
#include "sim/VirtualTablet.h"

namespace {
const char kRow[] = "0x1A2B,0x3C01,2,0x1A2B,0x3CFF,-1";  // image 0

// A joined thread has ended its work, but the kernel lists it among the process's tasks until
// it has finished leaving, which a busy machine can delay past the next look. Only a thread
// still listed after this long is one the run left running.
constexpr auto kThreadExitBound = std::chrono::seconds(10);

std::vector<long> NewThreads(const std::vector<long>& before) {
  std::vector<long> fresh;
  for (long id : ThreadIds()) {
    if (std::find(before.begin(), before.end(), id) == before.end())
      fresh.push_back(id);
  }
  return fresh;
}
}  // namespace

std::vector<long> NumberedEntries(const char* folder) {
  std::vector<long> ids;
  if (DIR* dir = ::opendir(folder)) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.')
        ids.push_back(std::strtol(entry->d_name, nullptr, 10));
    }
    ::closedir(dir);
  }
  return ids;
}

std::vector<long> ThreadIds() {
  return NumberedEntries("/proc/self/task");
}

UpdateRunHarness::UpdateRunHarness(const SimFaults& faults) : m_config(ProductsIni({kRow})) {
  m_options.configPath = m_config.Path();
  m_options.simulate.enabled = true;
  m_options.simulate.zeroDelay = true;
  m_options.timeScale = 1;  // the run's own limits (no outcome in time) stay whole
  m_options.quiet = true;
  m_options.noProgress = true;
  // Every run programs the tablet, whatever release it came back with from the run before.
  m_options.run.reinstall = true;
  // Set up with a scale above 1, so that the dialogs' link clock follows the program's time
  // scale, which each run then sets (1: the program's own timing).
  FrontEndOptions setupOptions = m_options;
  setupOptions.timeScale = 2;
  m_setup = std::make_unique<FrontEndSetup>(setupOptions);
  std::string error;
  m_setup->Init(&error);
  SetTimeScale(1);
  m_bus = dynamic_cast<VirtualHidBus*>(&m_setup->Backend());
  Tablet().With([&](SimTablet& sim) {
    sim.SetFaults(faults);
    // The host waits out a command's retransmissions and gives up: that need not take the
    // command's whole time.
    sim.Bootloader().SetSilenceObserver([](uint8_t) { SetTimeScale(kGiveUpScale); });
  });
  HexLineList lines;
  Vbl_GetAsciiData(0, &lines);
  m_image.assign(lines.begin(), lines.end());
  PaintExpectedFlash(m_image, flash::kImageBase, flash::kImageSize, &m_expectedFlash);
  m_sink = std::fopen("/dev/null", "w");
}

UpdateRunHarness::~UpdateRunHarness() {
  m_setup.reset();
  if (m_sink != nullptr)
    std::fclose(m_sink);
  SetTimeScale(1);
}

VirtualTablet& UpdateRunHarness::Tablet() {
  return *m_setup->Tablet();
}

SimMode UpdateRunHarness::Mode() {
  return Tablet().Mode();
}

void UpdateRunHarness::SetFaults(const SimFaults& faults) {
  Tablet().With([&](SimTablet& sim) { sim.SetFaults(faults); });
}

void UpdateRunHarness::PlugBackIn() {
  if (Tablet().Paths().empty())
    Tablet().PlugIn(SimMode::kBootloader);
}

RunRecord UpdateRunHarness::Run(unsigned scale) {
  RunRecord record;
  SimTabletCounters before;
  SimBootloaderCounters loaderBefore;
  size_t historyBefore = 0;
  Tablet().With([&](SimTablet& sim) {
    before = sim.Counters();
    loaderBefore = sim.Bootloader().Counters();
    historyBefore = sim.Bootloader().CommandHistory().size();
  });
  SetTimeScale(scale);
  const std::vector<long> threadsBefore = ThreadIds();
  record.threadsBefore = static_cast<long>(threadsBefore.size());
  {
    PlainRunText text(true, false, m_sink, m_sink);
    const TabletResult result = UpdateOneTablet(*m_setup, m_options, RunInputs(), text);
    record.status = result.status;
    record.lastStatus = text.LastStatus();
    record.buttonEnabled = result.buttonEnabled;
  }
  // What was due (a restart into the new firmware) has happened before the tablet is read.
  Tablet().WaitIdle(std::chrono::seconds(30));
  SetTimeScale(1);
  const auto ended = std::chrono::steady_clock::now();
  if (!NewThreads(threadsBefore).empty()) {
    const auto bound = ended + kThreadExitBound;
    do {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    } while (!NewThreads(threadsBefore).empty() && std::chrono::steady_clock::now() < bound);
    const auto waited = std::chrono::steady_clock::now() - ended;
    record.threadExitWaitUs =
        static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(waited).count());
  }
  record.threadsAfter = static_cast<long>(ThreadIds().size());
  for (SimMode mode : {SimMode::kNormal, SimMode::kBootloader}) {
    for (int number : {-1, 0, 1, 2, 3}) {
      record.openHandles += m_bus->OpenHandleCount(Tablet().PathOf(mode, number));
    }
  }
  Tablet().With([&](SimTablet& sim) {
    const SimBootloader& loader = sim.Bootloader();
    record.erases = loader.Counters().erases - loaderBefore.erases;
    record.runApplicationFrames =
        loader.Counters().framesByCommand[5] - loaderBefore.framesByCommand[5];
    record.applicationStarts = sim.Counters().applicationStarts - before.applicationStarts;
    const std::vector<uint8_t>& history = loader.CommandHistory();
    record.commands.assign(history.begin() + static_cast<std::ptrdiff_t>(historyBefore),
                           history.end());
    record.flashComparison = CompareFlash(loader.Flash(), m_expectedFlash, flash::kImageBase);
  });
  record.flashHoldsImage = record.flashComparison == "match";
  return record;
}

std::string DescribeFaults(const SimFaults& f) {
  std::ostringstream out;
  const auto field = [&](const char* name, auto value, bool set) {
    if (!set)
      return;
    out << (out.tellp() > 0 ? ", " : "") << name;
    if constexpr (!std::is_same_v<decltype(value), const char*>)
      out << ' ' << value;
  };
  field("dropOut", f.dropOut, f.dropOut > 0);
  field("dropIn", f.dropIn, f.dropIn > 0);
  field("corruptOut", f.corruptOut, f.corruptOut > 0);
  field("corruptIn", f.corruptIn, f.corruptIn > 0);
  field("dropFirstOut", f.dropFirstOut, f.dropFirstOut > 0);
  field("dropFirstIn", f.dropFirstIn, f.dropFirstIn > 0);
  field("replyDelayMs", f.replyDelayMs, f.replyDelayMs > 0);
  field("unplugAtCommand", f.unplugAtCommand, f.unplugAtCommand >= 0);
  field("unplugAtRecord", f.unplugAtRecord, f.unplugAtRecord >= 0);
  field("silentAtCommand", f.silentAtCommand, f.silentAtCommand >= 0);
  field("wrongCrc", "", f.wrongCrc);
  field("bootInfoNonsupport", "", f.bootInfoNonsupport);
  field("bootInfoSilent", "", f.bootInfoSilent);
  if (out.tellp() <= 0)
    return "none";
  return out.str() + ", seed " + std::to_string(f.seed);
}

std::string DescribeCommands(const std::vector<uint8_t>& commands) {
  std::string text;
  for (uint8_t code : commands) {
    if (!text.empty())
      text += ' ';
    const char* name = BootCommandName(code);
    text += name != nullptr ? name : "?";
  }
  return text.empty() ? "none" : text;
}

std::vector<std::string> BrokenRules(const RunRecord& run) {
  std::vector<std::string> broken;
  if (run.status == exitstatus::kTimeout)
    broken.push_back("no outcome in time");
  // A tablet that did not come back was programmed and verified: its line says success.
  const int shown = run.status == exitstatus::kNotBack ? exitstatus::kSuccess : run.status;
  if (exitstatus::ForStatusText(run.lastStatus) != shown)
    broken.push_back("outcome not named by the status line");
  if (!run.buttonEnabled)
    broken.push_back("the button is not enabled");
  if (run.threadsAfter != run.threadsBefore) {
    broken.push_back("a thread of the run is still there (threads " +
                     std::to_string(run.threadsBefore) + " -> " + std::to_string(run.threadsAfter) +
                     ")");
  }
  if (run.openHandles != 0)
    broken.push_back("a device handle is still open");
  if (run.status == exitstatus::kSuccess || run.status == exitstatus::kNotBack) {
    if (!run.flashHoldsImage)
      broken.push_back("programmed and verified, yet the flash differs (" + run.flashComparison +
                       ")");
  }
  // A success is one the tablet confirmed: its new firmware started once and came back.
  if (run.status == exitstatus::kSuccess && run.applicationStarts != 1)
    broken.push_back("success claimed, firmware not started");
  if (run.status == exitstatus::kNotBack && run.applicationStarts != 0)
    broken.push_back("the tablet came back, yet no success");
  // An erase only with an image in hand: never before the tablet has answered READ_BOOT_INFO.
  if ((run.status == exitstatus::kReadBootInfoGiveUp || run.status == exitstatus::kNoDevice ||
       run.status == exitstatus::kNoImage) &&
      run.erases != 0) {
    broken.push_back("erased without an image in hand");
  }
  // No erase once programming has begun within one run.
  const auto program = std::find(run.commands.begin(), run.commands.end(), 3);
  if (std::find(program, run.commands.end(), 2) != run.commands.end())
    broken.push_back("erased again in the middle of programming");
  return broken;
}

std::string DescribeUnsoundRun(const std::string& name, const SimFaults& faults,
                               const RunRecord& run, const std::vector<std::string>& rules) {
  std::ostringstream out;
  out << name << " (faults: " << DescribeFaults(faults) << "): ";
  for (size_t i = 0; i < rules.size(); ++i)
    out << (i > 0 ? "; " : "") << rules[i];
  out << ". Status " << run.status << " \"" << run.lastStatus << "\", " << run.erases
      << " erase(s), " << run.applicationStarts << " application start(s), flash "
      << run.flashComparison << "; commands: " << DescribeCommands(run.commands);
  return out.str();
}
