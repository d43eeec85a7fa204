// The programs on a system whose ANSI code page is not 936 (an English locale): the Chinese
// message box and help read as on a Chinese system, and the programs run from a folder whose
// name that code page cannot hold.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "GuiProcess.h"
#include "ProgramFolder.h"

namespace {
const wchar_t kTitle[] = L"VARN  BootLoader(KT310 KT311)";
constexpr DWORD kWaitMs = 300000;  // bounds that only a hang reaches

// Windows links its dialog fonts to Chinese ones on every system, so that an English Windows
// draws Chinese characters; wine's links name fonts that only a Chinese wine finds. While the
// object lives, the dialog fonts link first to WenQuanYi Micro Hei, for the pictures.
class ChineseFontLinks {
 public:
  ChineseFontLinks() {
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink", 0,
                        nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &m_key,
                        nullptr) != ERROR_SUCCESS) {
      m_key = nullptr;
      return;
    }
    for (const wchar_t* face : kFaces) {
      // A list of NUL-ended strings and one NUL more.
      std::vector<wchar_t> old(4096, L'\0');
      DWORD size = static_cast<DWORD>(old.size() * sizeof(wchar_t));
      const bool had =
          RegQueryValueExW(m_key, face, nullptr, nullptr, reinterpret_cast<BYTE*>(old.data()),
                           &size) == ERROR_SUCCESS;
      old.resize(had ? size / sizeof(wchar_t) : 0);
      std::wstring links = std::wstring(L"wqy-microhei.ttc,WenQuanYi Micro Hei") + L'\0';
      links.append(old.begin(), old.end());
      if (!had)
        links += L'\0';
      RegSetValueExW(m_key, face, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(links.data()),
                     static_cast<DWORD>(links.size() * sizeof(wchar_t)));
      m_old.push_back(had ? old : std::vector<wchar_t>());
      m_had.push_back(had);
    }
  }
  ~ChineseFontLinks() {
    if (m_key == nullptr)
      return;
    for (size_t i = 0; i < m_had.size(); ++i) {
      if (m_had[i]) {
        RegSetValueExW(m_key, kFaces[i], 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(m_old[i].data()),
                       static_cast<DWORD>(m_old[i].size() * sizeof(wchar_t)));
      } else {
        RegDeleteValueW(m_key, kFaces[i]);
      }
    }
    RegCloseKey(m_key);
  }
  ChineseFontLinks(const ChineseFontLinks&) = delete;
  ChineseFontLinks& operator=(const ChineseFontLinks&) = delete;

 private:
  static constexpr const wchar_t* kFaces[] = {L"Tahoma", L"Microsoft Sans Serif", L"MS Shell Dlg",
                                              L"MS Shell Dlg 2"};
  HKEY m_key = nullptr;
  std::vector<bool> m_had;
  std::vector<std::vector<wchar_t>> m_old;
};

class EnglishSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(GetACP(), 936u) << "the test runs on a system of code page 936";
  }
  ChineseFontLinks m_fontLinks;
};

TEST_F(EnglishSystem, TheMissingConfigurationBoxReadsInChinese) {
  ProgramFolder folder(L"vbl-english-box");
  ASSERT_TRUE(folder.Made());
  ASSERT_TRUE(folder.CopyIn(L"VarnBootLoader.exe"));
  ASSERT_TRUE(folder.CopyIn(L"Varn.BootLoaderSrc.dll"));
  StartedProgram program(folder, L"VarnBootLoader.exe", L"");  // no config.ini beside it
  ASSERT_TRUE(program.Started());
  const HWND box = program.WaitForWindow(L"VarnBootLoader", kWaitMs);
  ASSERT_NE(box, nullptr) << "no message box captioned with the program's name";
  const std::wstring texts = ChildTextsJoined(box);
  EXPECT_NE(texts.find(L"\n配置文件config.ini不存在，请保持配置文件跟exe在同一路径下\n"),
            std::wstring::npos);
  GuiProcess::SaveScreenshot(box, "message-box-english-system");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(program.WaitForExit(kWaitMs), 0);
}

TEST_F(EnglishSystem, TheHelpReadsInChinese) {
  GuiProcess program("VarnBootLoader.exe", "--simulate --zero-delay");
  ASSERT_TRUE(program.Started());
  const HWND window = program.WaitForWindow("#32770", "VARN  BootLoader(KT310 KT311)", kWaitMs);
  ASSERT_NE(window, nullptr);
  PostMessageW(GetDlgItem(window, 1012), BM_CLICK, 0, 0);
  const HWND help = program.WaitForWindow("#32770", "Help", kWaitMs);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(WideText(GetDlgItem(help, 1007)),
            L"1.通过配置文件config.ini设置想要烧录的板子\r\n"
            L"2.ListNum：是你的配置里面有几条配置列表\r\n"
            L"3.规则：序号=正常模式下的Vid,Pid,mi(数据通道),烧录模式下的Vid,Pid,Mi\r\n"
            L"4.在mi的情况下 对应MI的位置填 -1 表示不存在\r\n"
            L"5.以上信息需要通过看bushound来看对应的数据端点");
  EXPECT_NE(ChildTextsJoined(help).find(L"使用说明：\n"), std::wstring::npos);
  GuiProcess::SaveScreenshot(help, "help-dialog-english-system");
  PostMessageW(help, WM_COMMAND, IDCANCEL, 0);
  PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(program.WaitForExit(kWaitMs), 0);
}

TEST_F(EnglishSystem, ProgramsRunFromAFolderOfCyrillicAndChineseName) {
  ProgramFolder folder(L"Прошивка 固件更新");
  ASSERT_TRUE(folder.Made());
  for (const wchar_t* file : {L"VarnBootLoaderCli.exe", L"VarnBootLoader.exe",
                              L"Varn.BootLoaderSrc.dll", L"config.ini"}) {
    ASSERT_TRUE(folder.CopyIn(file)) << file;
  }
  {
    // config.ini beside the console program is found and read: the update runs.
    StartedProgram update(folder, L"VarnBootLoaderCli.exe", L"--simulate --zero-delay --quiet");
    ASSERT_TRUE(update.Started());
    EXPECT_EQ(update.WaitForExit(kWaitMs), 0);
  }
  {
    // The window reads it too: it opens titled, without the missing-file box.
    StartedProgram window(folder, L"VarnBootLoader.exe", L"--simulate --zero-delay");
    ASSERT_TRUE(window.Started());
    const HWND main = window.WaitForWindow(kTitle, kWaitMs);
    ASSERT_NE(main, nullptr);
    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(window.WaitForExit(kWaitMs), 0);
  }
  {
    // And a product list there named on the command line, from another folder.
    ProgramFolder other(L"vbl-plain-folder");
    ASSERT_TRUE(other.CopyIn(L"VarnBootLoaderCli.exe"));
    ASSERT_TRUE(other.CopyIn(L"Varn.BootLoaderSrc.dll"));
    StartedProgram update(
        other, L"VarnBootLoaderCli.exe",
        L"--simulate --zero-delay --quiet --config \"" + folder.Path() + L"config.ini\"");
    ASSERT_TRUE(update.Started());
    EXPECT_EQ(update.WaitForExit(kWaitMs), 0);
  }
}
}  // namespace
