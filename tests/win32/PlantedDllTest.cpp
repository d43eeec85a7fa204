// A hid.dll planted in the programs' folder, with wine told to prefer such a native DLL: a
// program that loads HID.DLL by its bare name takes it; ours never do, and still update.
#include <gtest/gtest.h>

#include <windows.h>

#include "ProgramFolder.h"

namespace {
constexpr DWORD kRunMs = 300000;  // bounds that only a hang reaches

// The environment variable for the programs started while the object lives.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const wchar_t* name, const wchar_t* value) : m_name(name) {
    wchar_t old[512] = {};
    const DWORD length = GetEnvironmentVariableW(name, old, 512);
    m_had = length > 0 && length < 512;
    if (m_had)
      m_old = old;
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnvironment() { SetEnvironmentVariableW(m_name, m_had ? m_old.c_str() : nullptr); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const wchar_t* m_name;
  bool m_had = false;
  std::wstring m_old;
};

TEST(PlantedDll, IsNeverLoadedAndTheUpdateStillRuns) {
  ScopedEnvironment overrides(L"WINEDLLOVERRIDES", L"mscoree,mshtml=;hid=n,b");
  ProgramFolder folder(L"vbl-planted-dll");
  ASSERT_TRUE(folder.Made());
  for (const wchar_t* file :
       {L"VarnBootLoaderCli.exe", L"VarnBootLoader.exe", L"Varn.BootLoaderSrc.dll", L"config.ini",
        L"planted\\LoadByBareName.exe"}) {
    ASSERT_TRUE(folder.CopyIn(file)) << file;
  }
  ASSERT_TRUE(folder.CopyIn(L"planted\\planted.dll", L"hid.dll"));

  {
    // The plant works: loaded by its bare name from this folder, it is taken.
    StartedProgram probe(folder, L"LoadByBareName.exe", L"HID.DLL");
    ASSERT_TRUE(probe.Started());
    EXPECT_EQ(probe.WaitForExit(kRunMs), 0);
  }
  ASSERT_TRUE(folder.Holds(L"hid.dll.loaded")) << "the planted DLL is not even taken by name";
  ASSERT_TRUE(folder.Remove(L"hid.dll.loaded"));

  {
    // The system's tablets are listed through HID.DLL.
    StartedProgram list(folder, L"VarnBootLoaderCli.exe", L"--list");
    ASSERT_TRUE(list.Started());
    EXPECT_GE(list.WaitForExit(kRunMs), 0);
  }
  {
    // The window opens with the system's HID backend, and closes.
    StartedProgram window(folder, L"VarnBootLoader.exe", L"");
    ASSERT_TRUE(window.Started());
    const HWND main = window.WaitForWindow(L"VARN  BootLoader(KT310 KT311)", kRunMs);
    ASSERT_NE(main, nullptr);
    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(window.WaitForExit(kRunMs), 0);
  }
  {
    StartedProgram update(folder, L"VarnBootLoaderCli.exe", L"--simulate --zero-delay --quiet");
    ASSERT_TRUE(update.Started());
    EXPECT_EQ(update.WaitForExit(kRunMs), 0) << "the update did not succeed";
  }
  EXPECT_FALSE(folder.Holds(L"hid.dll.loaded")) << "a program took the planted hid.dll";
}
}  // namespace
