/*
 * Emulates a dialog window without a system message loop. Posting methods put messages with their
 * own copy of the data in a queue; the owning thread takes them out with PumpOnce, PumpPending or
 * RunUntil and passes them to the dialog through Dispatch. The dialog answers through the
 * IDialogWindow methods, which change the control model and then call a hook for derived classes.
 * One mutex guards the queue and another the model; neither is held while a handler, hook or
 * wakeup runs, so these may call back into the window.
 */
#include "app/frontend/QueuedWindow.h"

#include <algorithm>
#include <utility>

#include "app/dialog/AboutDlg.h"
#include "app/dialog/VarnBootLoaderDlg.h"

namespace {
// The controls that exist from the start. Any other id is reported as missing by Control, and text
// set on it is ignored.
constexpr int kTemplateControls[] = {ctl::kProgress,     ctl::kCheck,   ctl::kLoadHex,
                                     ctl::kHexEdit,      ctl::kUpdate,  ctl::kStatus,
                                     ctl::kOneKeyUpdate, ctl::kVersion, ctl::kHelp};
// Frame of a Windows 10 dialog with a caption at 96 dpi.
constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 39;
}  // namespace

QueuedWindow::QueuedWindow() {
  for (int id : kTemplateControls)
    m_controls[id] = ControlState();
  m_controls[ctl::kCheck].text = "Check";
  m_controls[ctl::kLoadHex].text = "LoadHex";
  m_controls[ctl::kUpdate].text = "Update";
  m_controls[ctl::kOneKeyUpdate].text = "OneKeyUpdate";
  m_controls[ctl::kHelp].text = "Help";
  m_title = "VarnBootLoader";
}

QueuedWindow::~QueuedWindow() = default;

// The pointer is not guarded by a mutex, so set it on the thread that pumps.
void QueuedWindow::SetDialog(CVarnBootLoaderDlg* dialog) {
  m_dialog = dialog;
}

// A post already under way may hold a copy of the previous function and call it shortly after this
// returns, so what that function uses must live long enough.
void QueuedWindow::SetWakeup(std::function<void()> wakeup) {
  std::lock_guard<std::mutex> lock(m_queueMutex);
  m_wakeup = std::move(wakeup);
}

void QueuedWindow::Enqueue(Posted posted) {
  std::function<void()> wakeup;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_back(std::move(posted));
    // The function is copied under the lock but called after it is released; a wakeup that posts
    // or pumps at once would otherwise deadlock on the queue mutex.
    wakeup = m_wakeup;
  }
  m_queueChanged.notify_all();
  if (wakeup)
    wakeup();
}

void QueuedWindow::PostWindowMessage(uint32_t message, uintptr_t wParam, const uint8_t* data,
                                     size_t size) {
  Posted posted{message, wParam, {}, 0, size > 0 && data != nullptr};
  if (posted.hasData) {
    posted.data.assign(data, data + size);
    // A 20-byte message is padded with zeros to 64 bytes, while one of 100 bytes keeps its length.
    if (posted.data.size() < kMinDataCopy)
      posted.data.resize(kMinDataCopy, 0);
  }
  Enqueue(std::move(posted));
}

void QueuedWindow::PostDeviceBroadcast(uint32_t eventType, uint32_t deviceType,
                                       const std::string& path) {
  Posted posted{wm::kDeviceChange, eventType, {}, deviceType, true};
  posted.data.assign(path.begin(), path.end());
  // The terminating zero lets DispatchPosted pass the bytes on as a C string.
  posted.data.push_back(0);
  Enqueue(std::move(posted));
}

void QueuedWindow::PostButtonClick(int id) {
  // WM_COMMAND carries the notification code in the high word and the control id in the low word.
  const uintptr_t wParam = (uintptr_t{wm::kBnClicked} << 16) | static_cast<uint16_t>(id);
  Enqueue(Posted{wm::kCommand, wParam, {}, 0, false});
}

void QueuedWindow::PostKeyDown(uint32_t virtualKey) {
  Enqueue(Posted{wm::kKeyDown, virtualKey, {}, 0, false});
}

intptr_t QueuedWindow::Dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t result = 0;
  if (m_dialog != nullptr)
    m_dialog->OnWindowMessage(message, wParam, lParam, &result);
  return result;
}

// Pointers passed in lParam refer to the posted copy or to a local structure, and are valid only
// until the handler returns. A handler that needs the data longer must copy it.
void QueuedWindow::DispatchPosted(Posted& posted) {
  switch (posted.message) {
    case wm::kDeviceChange: {
      const DeviceBroadcastInfo info{posted.deviceType,
                                     reinterpret_cast<const char*>(posted.data.data())};
      Dispatch(posted.message, posted.wParam, reinterpret_cast<intptr_t>(&info));
      return;
    }
    case wm::kKeyDown:
      // The dialog sees a key first; when it reports the key as handled, Esc and Enter lose their
      // default meaning.
      if (m_dialog != nullptr && m_dialog->PreTranslateMessage(posted.message, posted.wParam)) {
        return;
      }
      // A dialog's own handling: Esc cancels, Enter presses the default button (OK).
      if (posted.wParam == wm::kVkEscape)
        EndDialog(kIdCancel);
      if (posted.wParam == wm::kVkReturn)
        EndDialog(kIdOk);
      return;
    case wm::kClose:
      if (!Ended())
        EndDialog(kIdCancel);
      return;
    default:
      Dispatch(posted.message, posted.wParam,
               posted.hasData ? reinterpret_cast<intptr_t>(posted.data.data()) : 0);
      return;
  }
}

bool QueuedWindow::PumpOnce() {
  Posted posted;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queue.empty())
      return false;
    // The message is moved out and the lock released before dispatch, so its handler can post
    // further messages.
    posted = std::move(m_queue.front());
    m_queue.pop_front();
  }
  DispatchPosted(posted);
  return true;
}

// Due timers are collected under the lock and dispatched after it, because a handler may start a
// timer or change a control, which needs the same mutex.
size_t QueuedWindow::FireDueTimers() {
  std::vector<unsigned> due;
  {
    std::lock_guard<std::mutex> lock(m_modelMutex);
    if (!m_timersAutomatic)
      return 0;
    const auto now = std::chrono::steady_clock::now();
    for (auto& [id, timer] : m_timers) {
      if (timer.due <= now) {
        due.push_back(id);
        // The next tick counts from now, not from the missed time: a 100 ms timer pumped 350 ms
        // late ticks once, then again 100 ms later.
        timer.due = now + std::chrono::milliseconds(timer.periodMs);
      }
    }
  }
  for (unsigned id : due)
    Dispatch(wm::kTimer, id, 0);
  return due.size();
}

size_t QueuedWindow::PumpPending() {
  size_t count = 0;
  size_t queued = 0;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    queued = m_queue.size();
  }
  // Only what was queued when the call began: handlers that post do not keep it going.
  for (size_t i = 0; i < queued && PumpOnce(); ++i)
    ++count;
  // Timers come after the queued messages, and the result counts both.
  return count + FireDueTimers();
}

// Pumps before the first test, so even a zero timeout handles what is waiting. The condition is
// asked again when the dialog has ended or time is up, so the result reflects the state at return.
bool QueuedWindow::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    PumpPending();
    if (done())
      return true;
    if (Ended())
      return done();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
      return done();
    // Sleeps until the earliest of the deadline, the next due timer and 20 ms from now.
    auto wakeAt = deadline;
    {
      std::lock_guard<std::mutex> lock(m_modelMutex);
      if (m_timersAutomatic) {
        for (const auto& entry : m_timers)
          wakeAt = std::min(wakeAt, entry.second.due);
      }
    }
    // Short waits keep conditions that change without a post (a simulated device's state)
    // from being noticed late.
    wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(20));
    std::unique_lock<std::mutex> lock(m_queueMutex);
    // The predicate is tested before sleeping, so a message posted since the pump above ends the
    // wait immediately.
    m_queueChanged.wait_until(lock, wakeAt, [this] { return !m_queue.empty(); });
  }
}

// Needs no started timer, works with automatic ticks off, and leaves the timer's next due time as
// it is.
void QueuedWindow::FireTimer(unsigned id) {
  Dispatch(wm::kTimer, id, 0);
}

void QueuedWindow::SetTimersAutomatic(bool automatic) {
  std::lock_guard<std::mutex> lock(m_modelMutex);
  m_timersAutomatic = automatic;
}

bool QueuedWindow::TimerStarted(unsigned id) const {
  std::lock_guard<std::mutex> lock(m_modelMutex);
  return m_timers.count(id) != 0;
}

bool QueuedWindow::Ended() const {
  std::lock_guard<std::mutex> lock(m_modelMutex);
  return m_ended;
}

int QueuedWindow::EndResult() const {
  std::lock_guard<std::mutex> lock(m_modelMutex);
  return m_endResult;
}

// Returns a copy, so the caller can read it without the lock while the model goes on changing.
QueuedWindow::ControlState QueuedWindow::Control(int id) const {
  std::lock_guard<std::mutex> lock(m_modelMutex);
  const auto it = m_controls.find(id);
  if (it == m_controls.end()) {
    ControlState missing;
    missing.exists = false;
    return missing;
  }
  return it->second;
}

void QueuedWindow::SetItemExists(int id, bool exists) {
  std::lock_guard<std::mutex> lock(m_modelMutex);
  // An id not yet in the model is added here with default state.
  m_controls[id].exists = exists;
}

std::string QueuedWindow::Title() const {
  std::lock_guard<std::mutex> lock(m_modelMutex);
  return m_title;
}

uint32_t QueuedWindow::ProgressColour() const {
  std::lock_guard<std::mutex> lock(m_modelMutex);
  return m_progressColour;
}

int QueuedWindow::ProgressMax() const {
  std::lock_guard<std::mutex> lock(m_modelMutex);
  return m_progressMax;
}

int QueuedWindow::ProgressPos() const {
  std::lock_guard<std::mutex> lock(m_modelMutex);
  return m_progressPos;
}

void QueuedWindow::SetItemText(int id, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(m_modelMutex);
    auto it = m_controls.find(id);
    if (it == m_controls.end() || !it->second.exists)
      return;
    it->second.text = text;
  }
  // The hook runs after the lock is released, as an override that reads the model would otherwise
  // block on the mutex. It is not called for a missing control.
  OnItemTextChanged(id, text);
}

std::string QueuedWindow::GetItemText(int id) const {
  return Control(id).text;
}

void QueuedWindow::EnableItem(int id, bool enable) {
  {
    std::lock_guard<std::mutex> lock(m_modelMutex);
    auto it = m_controls.find(id);
    if (it == m_controls.end() || !it->second.exists)
      return;
    it->second.enabled = enable;
  }
  OnItemEnabledChanged(id, enable);
}

bool QueuedWindow::IsItemEnabled(int id) const {
  const ControlState state = Control(id);
  // Both flags are needed: the state returned for an unknown id has its enabled flag set.
  return state.exists && state.enabled;
}

bool QueuedWindow::HasItem(int id) const {
  return Control(id).exists;
}

void QueuedWindow::MoveItem(int id, int x, int y, int width, int height) {
  std::lock_guard<std::mutex> lock(m_modelMutex);
  auto it = m_controls.find(id);
  if (it == m_controls.end() || !it->second.exists)
    return;
  it->second.x = x;
  it->second.y = y;
  it->second.width = width;
  it->second.height = height;
}

void QueuedWindow::SetTitle(const std::string& title) {
  {
    std::lock_guard<std::mutex> lock(m_modelMutex);
    m_title = title;
  }
  OnTitleChanged(title);
}

void QueuedWindow::ClientSizeFor(int width, int height, int* cx, int* cy) const {
  *cx = std::max(0, width - kFrameWidth);
  *cy = std::max(0, height - kFrameHeight);
}

// The position is ignored and the size is not stored. The dialog gets the client size at once,
// before this returns, with the height in the high word: an outer size of 300 x 200 becomes 284 x
// 161.
void QueuedWindow::MoveWindow(int /*x*/, int /*y*/, int width, int height) {
  int cx = 0;
  int cy = 0;
  ClientSizeFor(width, height, &cx, &cy);
  const intptr_t size = static_cast<intptr_t>((static_cast<uint32_t>(cy) & 0xFFFF) << 16 |
                                              (static_cast<uint32_t>(cx) & 0xFFFF));
  Dispatch(wm::kSize, 0, size);
}

void QueuedWindow::SetIcons() {}

void QueuedWindow::StartTimer(unsigned id, unsigned periodMs) {
  std::lock_guard<std::mutex> lock(m_modelMutex);
  // Starting a running timer again replaces its period and restarts the wait; the first tick comes
  // one full period from now.
  m_timers[id] =
      Timer{periodMs, std::chrono::steady_clock::now() + std::chrono::milliseconds(periodMs)};
}

intptr_t QueuedWindow::SendItemMessage(int id, uint32_t message, uintptr_t wParam,
                                       intptr_t lParam) {
  if (id != ctl::kProgress)
    return 0;
  {
    std::lock_guard<std::mutex> lock(m_modelMutex);
    switch (message) {
      case PBM_SETBARCOLOR:
        m_progressColour = static_cast<uint32_t>(lParam);
        break;
      case PBM_SETRANGE:
        // The range message packs the lower end in the low word and the upper end in the high
        // word; only the upper is kept, so 0x00640000 gives 100.
        m_progressMax = static_cast<int>((static_cast<uintptr_t>(lParam) >> 16) & 0xFFFF);
        break;
      case PBM_SETPOS:
        m_progressPos = static_cast<int>(wParam);
        break;
      default:
        break;
    }
  }
  // The hook gets every progress bar message, including those the model does not record.
  OnProgressMessage(message, wParam, lParam);
  return 0;
}

void QueuedWindow::ShowMessageBox(const std::string& text) {
  OnMessageBox(text);
}

// Closing goes through the queue, so the dialog ends in a later pump step and not in the middle of
// the caller's handler.
void QueuedWindow::PostClose() {
  Enqueue(Posted{wm::kClose, 0, {}, 0, false});
}

void QueuedWindow::EndDialog(int result) {
  {
    std::lock_guard<std::mutex> lock(m_modelMutex);
    // The first result stands: a second call changes nothing and does not run the hook again.
    if (m_ended)
      return;
    m_ended = true;
    m_endResult = result;
  }
  OnDialogEnded(result);
}

void QueuedWindow::RunHelpDialog(AboutDlg& dialog) {
  // A temporary window collects what the help dialog writes during initialisation. Its status text
  // is then passed to this window's hook, which decides how to show it.
  QueuedWindow help;
  help.SetTitle("Help");
  dialog.OnInitDialog(help);
  OnHelpDialog(help.GetItemText(ctl::kStatus));
}
