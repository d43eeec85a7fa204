/*
 * Drives a program from outside, as a separate process: starts it, polls for its windows, reads
 * their texts and pixels, and closes it at the end. The process handle and ID filled in by the
 * constructor tie the calls together, since the window search, the wait for the exit and the
 * destructor go by them. The static helpers need just a window handle, such as WaitForWindow
 * returns. Pictures travel from the screen into padded 24-bit rows, which At indexes and
 * SaveScreenshot writes out unchanged.
 */
#include "GuiProcess.h"

#include <cstdio>
#include <cstdlib>

namespace {
std::string TestProgramFolder() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // GetModuleFileNameA returns the buffer size when the path does not fit, so a length of MAX_PATH
  // counts as a failure and gives an empty folder instead of a path cut short.
  std::string folder(path, length < MAX_PATH ? length : 0);
  const size_t slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

struct WindowSearch {
  DWORD processId;
  const char* className;
  const std::string* caption;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<WindowSearch*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window))
    return TRUE;
  if (search->className != nullptr) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::string(name) != search->className)
      return TRUE;
  }
  // Compared last, because reading the text sends a message to the window and may wait up to 10
  // seconds; by now the process, visibility and class already match.
  if (GuiProcess::WindowText(window) != *search->caption)
    return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK CollectText(HWND window, LPARAM lParam) {
  reinterpret_cast<std::vector<std::string>*>(lParam)->push_back(GuiProcess::WindowText(window));
  return TRUE;
}

BOOL CALLBACK CloseWindowOf(HWND window, LPARAM lParam) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(lParam))
    PostMessageA(window, WM_CLOSE, 0, 0);
  return TRUE;
}
}  // namespace

GuiProcess::GuiProcess(const std::string& program, const std::string& arguments) {
  const std::string folder = TestProgramFolder();
  std::string commandLine = "\"" + folder + program + "\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // With no application name given, CreateProcessA takes the program from the command line, where
  // the quotes hold a folder name with spaces together.
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &m_process)) {
    m_process = {};
  }
}

GuiProcess::~GuiProcess() {
  if (!Started())
    return;
  if (Running()) {
    EnumWindows(&CloseWindowOf, static_cast<LPARAM>(m_process.dwProcessId));
    // The program has 30 seconds to end after the close messages. Past that it is ended by force
    // with exit code 99, and the second wait lets that take effect before the handles are closed.
    if (WaitForSingleObject(m_process.hProcess, 30000) != WAIT_OBJECT_0) {
      TerminateProcess(m_process.hProcess, 99);
      WaitForSingleObject(m_process.hProcess, 10000);
    }
  }
  CloseHandle(m_process.hThread);
  CloseHandle(m_process.hProcess);
}

HWND GuiProcess::WaitForWindow(const char* className, const std::string& caption,
                               DWORD timeoutMs) const {
  // The unsigned difference of ticks stays right when the counter wraps: from 0xFFFFFFF0 to 0x10
  // is 32 ms. The loop looks once even with a timeout of 0, and gives up early when the program
  // has ended.
  const DWORD start = GetTickCount();
  do {
    WindowSearch search{m_process.dwProcessId, className, &caption, nullptr};
    EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr)
      return search.found;
    Sleep(50);
  } while (GetTickCount() - start < timeoutMs && Running());
  return nullptr;
}

int GuiProcess::WaitForExit(DWORD timeoutMs) {
  if (WaitForSingleObject(m_process.hProcess, timeoutMs) != WAIT_OBJECT_0)
    return -1;
  DWORD code = 0;
  GetExitCodeProcess(m_process.hProcess, &code);
  return static_cast<int>(code);
}

bool GuiProcess::Running() const {
  return Started() && WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT;
}

std::string GuiProcess::WindowText(HWND window) {
  // Zeroed first, so that a window that does not answer in time reads as an empty text.
  char text[2048] = {};
  // WM_GETTEXT rather than GetWindowTextA: the latter does not ask another process's controls.
  SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 10000, nullptr);
  return text;
}

std::string GuiProcess::ItemText(HWND dialog, int id) {
  const HWND item = GetDlgItem(dialog, id);
  return item != nullptr ? WindowText(item) : std::string("<no control>");
}

RECT GuiProcess::ItemRect(HWND dialog, int id) {
  RECT rect = {};
  GetWindowRect(GetDlgItem(dialog, id), &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

std::vector<std::string> GuiProcess::ChildTexts(HWND window) {
  std::vector<std::string> texts;
  EnumChildWindows(window, &CollectText, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

COLORREF GuiProcess::Picture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height)
    return 0xFFFFFFFF;
  // Rows are padded to a multiple of 4 bytes: at width 5, 15 bytes become (15 + 3) & ~3 = 16, so
  // pixel (2, 1) starts at 16 + 6 = 22. ReadScreen sizes its buffer by the same formula, and the
  // two must agree.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  const BYTE* pixel = &bgr[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3];
  return RGB(pixel[2], pixel[1], pixel[0]);
}

GuiProcess::Picture GuiProcess::Capture(HWND window) {
  BringToTop(window);
  Picture picture = ReadScreen(window);
  // Takes back the topmost state set by BringToTop; otherwise the window would go on covering
  // ordinary ones.
  SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return picture;
}

void GuiProcess::BringToTop(HWND window) {
  // The picture is read from the screen (a window of another process cannot be asked to
  // paint into this one's device context): the window goes above every other one, also above
  // those that stay on top, and paints itself there first.
  SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(300);
}

GuiProcess::Picture GuiProcess::ReadScreen(HWND window) {
  Picture picture;
  RECT rect;
  if (!GetWindowRect(window, &rect))
    return picture;
  picture.width = rect.right - rect.left;
  picture.height = rect.bottom - rect.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, picture.width, picture.height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, picture.width, picture.height, screen, rect.left, rect.top, SRCCOPY);
  // GetDIBits requires a bitmap that is not selected into a device context, so the old object goes
  // back before the pixels are read.
  SelectObject(memory, old);

  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = picture.width;
  info.biHeight = -picture.height;  // top row first
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  const size_t stride = (static_cast<size_t>(picture.width) * 3 + 3) & ~size_t{3};
  picture.bgr.assign(stride * static_cast<size_t>(picture.height), 0);
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(picture.height), picture.bgr.data(),
            reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return picture;
}

void GuiProcess::SaveScreenshot(HWND window, const std::string& name) {
  const char* folder = std::getenv("VBL_SCREENSHOT_DIR");
  if (folder == nullptr || *folder == '\0')
    return;
  const Picture picture = Capture(window);
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = picture.width;
  info.biHeight = -picture.height;  // rows stored top row first
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;  // "BM"
  // The headers take 14 + 40 = 54 bytes. A picture of 5 by 2 pixels has two rows of 16 bytes, so
  // its file size is 54 + 32 = 86.
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(picture.bgr.size());
  const std::string path = std::string(folder) + "\\" + name + ".bmp";
  // A file that cannot be opened is skipped silently, so a missing folder costs the picture but
  // does not fail the test.
  if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info, sizeof info, 1, out);
    std::fwrite(picture.bgr.data(), 1, picture.bgr.size(), out);
    std::fclose(out);
  }
}
