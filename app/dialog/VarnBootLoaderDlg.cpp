// The main dialog's window side: initialisation, message routing, layout, progress timer,
// device broadcasts, keys and the help dialog. The update workflow is in UpdateWorkflow.cpp.
#include "app/dialog/VarnBootLoaderDlg.h"

#include "app/config/ProductConfig.h"
#include "app/dialog/AboutDlg.h"
#include "app/dialog/BuildDate.h"
#include "app/dialog/StatusTexts.h"

namespace {
constexpr uint32_t kProgressBarColour = 0x0042FFFF;  // red 255, green 255, blue 66
constexpr int kWindowWidth = 600;
constexpr int kWindowHeight = 130;

uint32_t LowWord(uintptr_t value) {
  return static_cast<uint32_t>(value & 0xFFFF);
}
uint32_t HighWord(uintptr_t value) {
  return static_cast<uint32_t>((value >> 16) & 0xFFFF);
}
}  // namespace

// The window and the backend are kept by reference, so both must outlive the dialog.
CVarnBootLoaderDlg::CVarnBootLoaderDlg(IDialogWindow& window, IHidBackend& backend)
    : m_link(backend), m_window(window), m_backend(backend) {}

// The wrapper ignores the arrival test and returns 0, meaning the whole pause was waited, so
// ConnectionLoop makes no extra attempt within that pause.
void CVarnBootLoaderDlg::SetSleep(std::function<void(unsigned)> sleep) {
  m_pause = [sleep = std::move(sleep)](unsigned ms, const std::function<bool()>&) {
    sleep(ms);
    return 0u;
  };
}

CVarnBootLoaderDlg::~CVarnBootLoaderDlg() {
  // No message may reach the window from the link once the dialog is gone.
  m_link.StopLink();
  // Cleared only after StopLink, so the pointer does not change under a running link thread.
  m_link.m_notifyWnd = nullptr;
}

int CVarnBootLoaderDlg::OnInitDialog() {
  m_window.SetIcons();

  // Rows are read into a local list and moved to m_products only on success, so a failed load
  // leaves the product list as it was.
  std::vector<ProductEntry> rows;
  const std::string path = m_configPath.empty() ? DefaultConfigPath() : m_configPath;
  const ConfigStatus status = LoadProductTable(path, &rows);
  if (status != ConfigStatus::kOk) {
    // Set before the box is shown, so LastOutcome already names the failure while the box is up.
    m_outcome =
        status == ConfigStatus::kMissingFile ? Outcome::kConfigMissing : Outcome::kConfigIllFormed;
    m_window.ShowMessageBox(status == ConfigStatus::kMissingFile ? text::kConfigMissing
                                                                 : text::kConfigIllFormed);
    m_window.PostClose();
    m_window.EndDialog(0);
    return 1;
  }
  m_products = std::move(rows);
  m_productCount = static_cast<int32_t>(m_products.size());

  // OnBnClickedCheck enables this button again once it has a connection.
  m_window.EnableItem(ctl::kLoadHex, false);
  m_window.EnableItem(ctl::kUpdate, false);
  m_window.SetTitle(text::kTitle);
  m_window.SetItemText(ctl::kVersion, VersionLabel());
  m_window.MoveWindow(0, 0, kWindowWidth, kWindowHeight);
  return 1;
}

// An unhandled message returns false and leaves *result untouched; handlers without a value of
// their own yield 0.
bool CVarnBootLoaderDlg::OnWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam,
                                         intptr_t* result) {
  intptr_t value = 0;
  switch (message) {
    case wm::kSize:
      OnSize(static_cast<unsigned>(wParam),
             static_cast<int>(LowWord(static_cast<uintptr_t>(lParam))),
             static_cast<int>(HighWord(static_cast<uintptr_t>(lParam))));
      break;
    case wm::kTimer:
      OnTimer(wParam);
      break;
    case wm::kDeviceChange:
      value = OnDeviceChange(static_cast<uint32_t>(wParam),
                             reinterpret_cast<const DeviceBroadcastInfo*>(lParam));
      break;
    // The link's two messages carry the update forward: OnBootResponse sends the command that
    // follows the answered one, and OnBootNoResponse handles a command the link has given up.
    case WM_BOOT_RESPONSE:
      value = OnBootResponse(wParam, lParam);
      break;
    case WM_BOOT_NO_RESPONSE:
      value = OnBootNoResponse(wParam, lParam);
      break;
    case wm::kCommand: {
      // The high word is the notification code and the low word the control id: 0x000003F2 is
      // BN_CLICKED (0) from button 1010.
      if (HighWord(wParam) != wm::kBnClicked)
        return false;
      switch (static_cast<int>(LowWord(wParam))) {
        case ctl::kCheck:
          OnBnClickedCheck();
          break;
        case ctl::kUpdate:
          OnBnClickedUpdate();
          break;
        case ctl::kOneKeyUpdate:
          OnBnClickedOneKeyUpdate();
          break;
        case ctl::kHelp:
          OnBnClickedHelp();
          break;
        default:
          return false;
      }
      break;
    }
    default:
      return false;
  }
  if (result != nullptr)
    *result = value;
  return true;
}

// Left to default dialog handling, Esc would cancel the dialog and Enter would press its default
// button, even in the middle of an update.
bool CVarnBootLoaderDlg::PreTranslateMessage(uint32_t message, uintptr_t wParam) {
  return message == wm::kKeyDown && (wParam == wm::kVkEscape || wParam == wm::kVkReturn);
}

void CVarnBootLoaderDlg::OnSize(unsigned /*type*/, int cx, int /*cy*/) {
  // A size message can come before the controls exist, so nothing is laid out until the status
  // line is there.
  if (!m_window.HasItem(ctl::kStatus))
    return;
  m_window.MoveItem(ctl::kProgress, 0, 0, cx, 30);
  m_window.MoveItem(ctl::kStatus, 0, 35, cx, 30);
  m_window.MoveItem(ctl::kOneKeyUpdate, 10, 70, 120, 25);
  // The version label and the help button keep to the right edge: at cx = 600 they span 350 to 550
  // and 555 to 595.
  m_window.MoveItem(ctl::kVersion, cx - 250, 70, 200, 25);
  m_window.MoveItem(ctl::kHelp, cx - 45, 70, 40, 25);
}

void CVarnBootLoaderDlg::OnTimer(uintptr_t timerId) {
  if (timerId != kProgressTimerId)
    return;
  m_window.SendItemMessage(ctl::kProgress, PBM_SETBARCOLOR, 0, kProgressBarColour);
  int32_t done = 0;
  int32_t total = 0;
  m_link.GetProgress(&done, &total);
  // PBM_SETRANGE takes the minimum in the low word and the maximum in the high word, so a total of
  // 300 gives 0x012C0000. The unsigned cast keeps the shift clear of the sign bit.
  const uint32_t range = (static_cast<uint32_t>(total) & 0xFFFFu) << 16;
  m_window.SendItemMessage(ctl::kProgress, PBM_SETRANGE, 0, static_cast<intptr_t>(range));
  // Sent after the range, because the control clamps a position to the range it holds at that
  // moment.
  m_window.SendItemMessage(ctl::kProgress, PBM_SETPOS, static_cast<uintptr_t>(done), 0);
}

// Each return gives 1, which also grants a query-remove request.
int CVarnBootLoaderDlg::OnDeviceChange(uint32_t eventType, const DeviceBroadcastInfo* data) {
  if (data == nullptr || data->deviceType != DBT_DEVTYP_DEVICEINTERFACE)
    return 1;
  // DBT_DEVICEARRIVAL (0x8000) lies just below this range and is dropped here; ConnectionLoop
  // learns of arrivals through m_arrivals instead.
  if (eventType < DBT_DEVICEQUERYREMOVE || eventType > DBT_DEVICETYPESPECIFIC)
    return 1;
  // Events of other devices stop here, so unplugging another tablet does not disturb the open
  // connection.
  if (m_link.m_hidPort.IsOpenDevicePath(data->name) != 1)
    return 1;

  const bool wasRunning = m_updateRunning;
  const int connected = ConnectBootloader();
  if (!wasRunning)
    return 1;
  if (connected == 1) {
    // The tablet is still (or again) in its bootloader, but the command in flight has been
    // replaced by READ_BOOT_INFO: start the update again from the erase.
    m_eraseStage = EraseStage::kPending;
  } else {
    // The tablet is gone: the command in flight will never be answered.
    EndUpdate();
    m_updateActive = 0;
    ShowOutcome(Outcome::kDeviceLost);
    m_window.EnableItem(ctl::kOneKeyUpdate, true);
  }
  return 1;
}

void CVarnBootLoaderDlg::OnBnClickedHelp() {
  AboutDlg dialog;
  m_window.RunHelpDialog(dialog);
}

// Clearing the outcome also removes the kNoImage mark that OnBootResponse and OnBootNoResponse
// test, so a caller that must preserve that mark has to check it before calling this.
void CVarnBootLoaderDlg::SetStatus(const char* text) {
  m_outcome = Outcome::kNone;
  m_window.SetItemText(ctl::kStatus, text);
}

// The outcome stays readable through LastOutcome until a later status text or a new check resets
// it.
void CVarnBootLoaderDlg::ShowOutcome(Outcome outcome) {
  // Named before the text is written, so a window layer that watches the text finds it.
  m_outcome = outcome;
  m_window.SetItemText(ctl::kStatus, OutcomeText(outcome));
}
