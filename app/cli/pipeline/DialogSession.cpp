#include "app/cli/pipeline/DialogSession.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "app/cli/pipeline/EventWindow.h"
#include "app/cli/pipeline/InterruptGuard.h"
#include "app/cli/pipeline/NextStep.h"
#include "app/cli/pipeline/ReleasePolicy.h"
#include "app/dialog/StatusTexts.h"
#include "app/frontend/FrontEndSetup.h"
#include "link/CommandTiming.h"
#include "link/Frame.h"

namespace {
using std::chrono::milliseconds;

// The longest a single command may stay without reply or give-up, plus room for a busy
// machine.
constexpr int64_t kLongestCommandMs = LongestCommandMs() + 5000;

std::mutex g_busyMutex;
int g_busyTablets = 0;  // guarded by g_busyMutex

// The progress line's name of the command the progress counts.
std::string StageName(uint8_t command) {
  const char* name = BootCommandName(command);
  return name != nullptr ? name : "";
}

struct Activity {
  std::string status;
  int32_t done = -1;
  int32_t total = -1;
};
}  // namespace

void InterruptDeferral::Set(bool busy) {
  std::lock_guard<std::mutex> lock(g_busyMutex);
  if (busy == m_busy)
    return;
  m_busy = busy;
  g_busyTablets += busy ? 1 : -1;
  interruptguard::SetDeferred(g_busyTablets > 0);
}

TabletUpdateSettings TabletSettingsFor(const FrontEndOptions& options, const RunInputs& inputs) {
  TabletUpdateSettings settings;
  settings.image = inputs.image;
  settings.imageFile = inputs.imageFile;
  settings.history = inputs.history;
  settings.timeScale = options.simulate.enabled ? std::max(1u, options.timeScale) : 1;
  settings.timeoutSeconds = options.timeoutSeconds;
  settings.strict = options.run.strict;
  settings.location = options.run.location;
  settings.confirm = !options.run.noConfirm;
  settings.bootloaderRow = options.run.row - 1;
  settings.arrivalWaitSeconds = options.run.arrivalWait;
  settings.configPath = options.configPath;
  settings.quiet = options.quiet;
  settings.imageFileRelease = options.run.imageRelease;
  return settings;
}

DialogSession::DialogSession(EventWindow& window, FrontEndSetup& setup,
                             const TabletUpdateSettings& settings)
    : m_window(window),
      m_backend(setup.Backend()),
      m_arrivalWait(window, setup.Backend(), settings.arrivalWaitSeconds,
                    static_cast<unsigned>(settings.timeScale)),
      m_dialog(window, setup.Backend()),
      m_settings(settings) {
  setup.Configure(m_dialog);
  m_dialog.SetPause([this](unsigned ms, const std::function<bool()>& arrived) {
    return m_arrivalWait.Pause(ms, arrived);
  });
  m_dialog.m_link.m_hidPort.SetLocation(settings.location);
  m_dialog.SetStrict(settings.strict);
  m_dialog.SetBootloaderRowChoice(settings.bootloaderRow);
  // The run's image file, read by every tablet's link in place.
  m_dialog.SetImageFileLines(settings.image);
  m_window.SetDialog(&m_dialog);
  m_window.SetStatusObserver([this](const std::string& text) { OnStatus(text); });
  m_window.SetStatusPreview([this](const std::string&) {
    // READ_CRC was answered: the programming and the verification show complete before the
    // outcome's text.
    const Outcome outcome = m_dialog.LastOutcome();
    if (outcome == Outcome::kBurnSuccess || outcome == Outcome::kVerificationFailed) {
      int32_t done = 0;
      int32_t total = 0;
      m_dialog.m_link.GetProgress(&done, &total);
      m_window.FinishProgress(total);
    }
  });
  m_window.SetStageSource([this] { return StageName(m_dialog.m_link.CurrentCommand()); });
}

DialogSession::~DialogSession() {
  m_window.SetStageSource(nullptr);
  m_window.SetStatusPreview(nullptr);
  m_window.SetStatusObserver(nullptr);
  m_window.SetDialog(nullptr);
}

Outcome DialogSession::Init() {
  m_dialog.OnInitDialog();
  return m_window.Ended() ? m_dialog.LastOutcome() : Outcome::kNone;
}

void DialogSession::PinLocation(const std::string& location) {
  m_settings.location = location;
  m_dialog.m_link.m_hidPort.SetLocation(location);
}

int DialogSession::RowTaken() const {
  const int row = m_dialog.m_productIndex;
  return row >= 0 && static_cast<size_t>(row) < m_dialog.m_products.size() ? row : -1;
}

uint16_t DialogSession::ImageRelease() const {
  const int row = RowTaken();
  return row < 0 ? 0
                 : ImageReleaseOf(m_settings.image != nullptr, m_settings.imageFileRelease,
                                  m_dialog.m_products[static_cast<size_t>(row)]);
}

std::string DialogSession::OutcomeLine(Outcome outcome) const {
  if (outcome == Outcome::kWrongRelease && !m_wrongRelease.empty())
    return m_wrongRelease;
  return OutcomeText(outcome);
}

void DialogSession::OnStatus(const std::string& text) {
  // From "Burning..." (set before the image load, so before any erase can go out) to the
  // outcome, the tablet is being erased or programmed: an interrupt then waits for the pump,
  // which stops the link and says where the tablet stands.
  const Outcome outcome = m_dialog.LastOutcome();
  if (outcome != Outcome::kNone) {
    m_deferral.Set(false);
    // The outcome is the last thing shown: a progress tick dispatched after it in the same
    // pump (the timer reads RUN_APPLICATION's 0 of 1) must not draw another line or bar.
    m_window.StopProgress();
  } else if (text == text::kBurning) {
    m_deferral.Set(true);
  }
  // The normal-mode search has picked the tablet: its serial number tells it from another
  // tablet plugged in at its place while it restarts, and another board plugged in there
  // meanwhile, already in its bootloader, is not taken for its bootloader (nor given its image).
  if (text == text::kBootloaderMode) {
    m_serial = m_dialog.m_link.m_hidPort.SerialNumber();
    m_dialog.m_link.m_hidPort.SetBootloaderSerial(m_serial);
  }
  // A READ_BOOT_INFO reply, accepted or not: the device answered as a bootloader.
  if (text == text::kDeviceOk || text == text::kDeviceNonsupport)
    m_bootloaderAnswered = true;
  if (text == text::kBootloaderMode) {
    m_restartAsked = true;
    // The bootloader may be slow to come: its first arrival on a PC waits for a driver.
    m_arrivalWait.RestartAsked();
  }
  if (text == text::kBurning)
    m_bootloaderReached = true;
  if (m_listener)
    m_listener(text);
}

namespace {
// Where a tablet's update stood at one look: how far the search came, and the command in flight
// with its progress.
struct StageReading {
  bool restartAsked = false;
  bool bootloaderReached = false;
  uint8_t command = 0;
  int32_t done = 0;
  int32_t total = 0;
};

// The stage in a few words, for the record of an interrupted update.
std::string StageWords(const StageReading& stage) {
  if (!stage.bootloaderReached)
    return stage.restartAsked ? "while its bootloader was awaited"
                              : "before any tablet was asked to restart";
  switch (stage.command) {
    case ERASE_FLASH:
    case READ_CRC:
      return "during " + StageName(stage.command);
    case PROGRAM_FLASH:
      return "during PROGRAM_FLASH (" + std::to_string(stage.done) + " of " +
             std::to_string(stage.total) + " records sent)";
    default:
      return "before the erase";
  }
}

// Where the tablet stands when the run ends at `stage`, and what to do (`station`: as a
// station's operator does it).
std::string WhereTabletStands(const StageReading& stage, bool station) {
  const std::string updateIt = "; " + NextStepText(NextStep::kUpdateIt, station);
  const std::string finishIt = "; " + NextStepText(NextStep::kFinishUpdate, station);
  if (!stage.bootloaderReached && !stage.restartAsked) {
    return " before any tablet was asked to restart: nothing was sent to any tablet, so each "
           "stays as it was (in normal mode, or in its bootloader if it was there already)";
  }
  if (!stage.bootloaderReached) {
    return " after the tablet was asked to restart into its bootloader: it restarts and then "
           "waits in its bootloader, not erased" +
           updateIt;
  }
  switch (stage.command) {
    case ERASE_FLASH:
      if (stage.done > 0) {
        return " during the update. The tablet waits in its bootloader and may be partly erased "
               "(ERASE_FLASH was sent)" +
               finishIt;
      }
      break;
    case PROGRAM_FLASH:
      return " during the update. The tablet waits in its bootloader, erased and partly "
             "programmed (" +
             std::to_string(stage.done) + " of " + std::to_string(stage.total) + " records sent)" +
             finishIt;
    case READ_CRC:
      return " during the update. The tablet waits in its bootloader, programmed but not "
             "verified (READ_CRC had no reply yet)" +
             finishIt;
    default:
      break;
  }
  return " before the erase: the tablet waits in its bootloader, not erased" + updateIt;
}
}  // namespace

Outcome DialogSession::EndEarly(Outcome outcome, const std::string& why) {
  StageReading stage;
  stage.restartAsked = m_restartAsked;
  stage.bootloaderReached = m_bootloaderReached;
  if (m_bootloaderReached) {
    stage.command = m_dialog.m_link.CurrentCommand();
    m_dialog.m_link.GetProgress(&stage.done, &stage.total);
  }
  if (outcome == Outcome::kInterrupted)
    m_interruptedStage = StageWords(stage);
  // Nothing more goes to the tablet; it stays where it is, and the next run finds it there.
  m_dialog.m_link.StopLink();
  m_window.StopProgress();
  m_endNote = why + WhereTabletStands(stage, m_settings.station);
  m_deferral.Set(false);
  Ended(outcome);
  return outcome;
}

void DialogSession::NoteStage() {
  const Clock::time_point never{};
  const auto now = Clock::now();
  const uint8_t command = m_dialog.m_link.CurrentCommand();
  // The link has moved on from the erase or the programming: that command was answered whole.
  if (command != m_stageCommand) {
    if ((m_stageCommand == ERASE_FLASH || m_stageCommand == PROGRAM_FLASH) &&
        (command == PROGRAM_FLASH || command == READ_CRC || command == RUN_APPLICATION))
      m_window.PassStage(StageName(m_stageCommand), m_stageTotal);
    m_stageCommand = command;
  }
  int32_t done = 0;
  m_dialog.m_link.GetProgress(&done, &m_stageTotal);
  switch (command) {
    case ERASE_FLASH:
      if (m_eraseAt == never)
        m_eraseAt = now;
      break;
    case PROGRAM_FLASH:
      if (m_programAt == never)
        m_programAt = now;
      break;
    case READ_CRC:
    case RUN_APPLICATION:
      if (m_programAt != never && m_verifyAt == never)
        m_verifyAt = now;
      break;
    default:
      break;
  }
}

void DialogSession::Ended(Outcome outcome) {
  if (m_endTold)
    return;
  m_endTold = true;
  m_endedAt = Clock::now();
  if (m_location.empty()) {
    m_location = !m_settings.location.empty() ? m_settings.location
                                              : m_dialog.m_link.m_hidPort.OpenDeviceLocation();
  }
  if (m_endObserver)
    m_endObserver(outcome);
}

DialogSession::StageTimes DialogSession::Times() const {
  const Clock::time_point never{};
  const auto ms = [](Clock::time_point from, Clock::time_point to) -> int64_t {
    return std::chrono::duration_cast<milliseconds>(to - from).count();
  };
  StageTimes times;
  const Clock::time_point end = m_endTold ? m_endedAt : Clock::now();
  if (m_pressedAt != never)
    times.updateMs = ms(m_pressedAt, end);
  if (m_eraseAt != never)
    times.eraseMs = ms(m_eraseAt, m_programAt != never ? m_programAt : end);
  if (m_programAt != never)
    times.programMs = ms(m_programAt, m_verifyAt != never ? m_verifyAt : end);
  return times;
}

Outcome DialogSession::PumpUntilOutcome(std::chrono::steady_clock::time_point overall,
                                        const std::function<void()>& onPump) {
  const auto outcome = [&] { return m_dialog.LastOutcome(); };
  const std::string timeLimit =
      "time limit of " + std::to_string(m_settings.timeoutSeconds) + " s (--timeout) reached";
  const milliseconds quietLimit(std::max<int64_t>(kLongestCommandMs / m_settings.timeScale, 3000));
  // Every reply, batch or status change is activity; a stretch without any longer than the
  // longest command's give-up is a fault of ours.
  Activity last;
  auto lastActivity = std::chrono::steady_clock::now();
  while (outcome() == Outcome::kNone) {
    m_window.RunUntil(
        [&] {
          NoteStage();
          if (onPump)
            onPump();
          return interruptguard::Pending() || outcome() != Outcome::kNone;
        },
        milliseconds(100));
    if (outcome() != Outcome::kNone)
      break;
    if (interruptguard::Pending())
      return EndEarly(Outcome::kInterrupted, "interrupted");
    Activity now;
    now.status = m_window.LastStatus();
    m_dialog.m_link.GetProgress(&now.done, &now.total);
    const auto clock = std::chrono::steady_clock::now();
    if (now.status != last.status || now.done != last.done || now.total != last.total) {
      last = now;
      lastActivity = clock;
    }
    if (clock > overall)
      return EndEarly(Outcome::kTimeLimit, timeLimit);
    if (clock - lastActivity > quietLimit) {
      return EndEarly(Outcome::kTimeout,
                      "no outcome in time (last status: " + m_window.LastStatus() + ")");
    }
  }
  return Outcome::kNone;
}

bool DialogSession::AwaitRunApplicationWrite(Outcome* ended) {
  CBootLink& link = m_dialog.m_link;
  const CBootLink::FrameWrite write = link.AwaitFrameWrite(RestartTiming::kWriteWait);
  const bool written = write == CBootLink::FrameWrite::kWritten;
  if (!written && *ended == Outcome::kBurnSuccess && !m_settings.confirm) {
    // Without the confirmation nothing sends it again: the tablet stays in its bootloader.
    const std::string why = link.m_hidPort.DeviceTrouble().writeError;
    m_endNote = std::string("RUN_APPLICATION ") +
                (write == CBootLink::FrameWrite::kFailed
                     ? "could not be written" + (why.empty() ? "" : " (" + why + ")")
                     : "was not written within " +
                           std::to_string(RestartTiming::kWriteWait.count()) + " ms") +
                "; the flash was verified and the tablet waits in its bootloader. Unplug it "
                "and plug it in again to start its firmware, " +
                NextStepText(NextStep::kOrRunAgain, m_settings.station);
    *ended = Outcome::kNotBack;
  }
  return written;
}

Outcome DialogSession::AwaitReturn(Outcome ended, const std::string& location, bool runWritten) {
  m_confirmed = true;
  m_confirmation = ConfirmRestart(
      m_window, m_dialog, m_backend, location, RestartTiming::Scaled(m_settings.timeScale),
      ended == Outcome::kBurnSuccess, runWritten, m_serial, m_settings.station);
  // A failed verification stays the outcome; the restart's note tells the rest. A verified
  // tablet whose return was not seen (it was pulled out, another came in its place) is not
  // back: nothing of its update is left to do. An interrupt that ended the wait is the run's
  // end, told as such: it is not taken for a tablet that did not come back.
  if (ended == Outcome::kBurnSuccess && !m_confirmation.confirmed) {
    if (!m_confirmation.interrupted)
      return Outcome::kNotBack;
    m_interruptedStage = "while its return was awaited (the flash was verified)";
    return Outcome::kInterrupted;
  }
  // Back after "Burn success.": the tablet must run the image's release.
  if (ended == Outcome::kBurnSuccess) {
    m_wrongRelease = WrongReleaseText(m_confirmation.release, ImageRelease());
    if (!m_wrongRelease.empty())
      return Outcome::kWrongRelease;
  }
  return ended;
}

Outcome DialogSession::Run(
    const std::function<void(Outcome outcome, const std::string& text)>& onOutcome,
    const std::function<void()>& onPump) {
  const auto overall =
      m_settings.timeoutSeconds > 0
          ? std::chrono::steady_clock::now() + std::chrono::seconds(m_settings.timeoutSeconds)
          : std::chrono::steady_clock::time_point::max();
  // The search before the bootloader is reached runs inside the button's handler: it ends at
  // its next step after an interrupt or at the time limit.
  m_dialog.SetSearchStop([overall] {
    return interruptguard::Pending() || std::chrono::steady_clock::now() > overall;
  });
  if (interruptguard::Pending())
    return EndEarly(Outcome::kInterrupted, "interrupted");
  m_pressedAt = Clock::now();
  m_window.PostButtonClick(ctl::kOneKeyUpdate);
  // Pump until the dialog names the outcome.
  if (const Outcome early = PumpUntilOutcome(overall, onPump); early != Outcome::kNone)
    return early;
  Outcome ended = m_dialog.LastOutcome();
  // The bootloader's location, as the port read it when it kept the bootloader: by now
  // RUN_APPLICATION may have gone out and the bootloader left the bus.
  const std::string location = !m_settings.location.empty()
                                   ? m_settings.location
                                   : m_dialog.m_link.m_hidPort.OpenDeviceLocation();
  m_location = location;
  // The dialog's update has ended: what the window hands over from now on (the bootloader's
  // removal or return, a late reply, a timer) is not the dialog's to act on. Its link goes on
  // sending the RUN_APPLICATION it armed.
  m_window.SetDialog(nullptr);

  // The dialog has armed RUN_APPLICATION. The link stops only once its frame's write has
  // ended: the stop's wake cancels a write still pending (on Windows), and the transmission
  // counts as made before its write ends.
  const bool runSent = ended == Outcome::kBurnSuccess ||
                       (ended == Outcome::kVerificationFailed && !m_settings.strict);
  const bool runWritten = runSent && AwaitRunApplicationWrite(&ended);
  const bool awaitReturn = m_settings.confirm && (ended == Outcome::kBurnSuccess ||
                                                  (runSent && m_settings.followRestart));
  // The outcome is final unless a verified tablet's return is awaited.
  if (!awaitReturn || ended != Outcome::kBurnSuccess)
    Ended(ended);
  onOutcome(ended, ended == Outcome::kNotBack ? OutcomeText(ended) : m_window.LastStatus());
  m_dialog.m_link.StopLink();
  m_deferral.Set(false);
  if (awaitReturn)
    ended = AwaitReturn(ended, location, runWritten);
  Ended(ended);
  m_window.SetDialog(&m_dialog);
  return ended;
}
