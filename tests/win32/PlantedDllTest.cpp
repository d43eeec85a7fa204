// hid.dll, setupapi.dll and cfgmgr32.dll planted in the programs' folder, with wine told to
// prefer such native DLLs: a program that loads them by their bare names takes them; ours
// never do, and still update.
#include <gtest/gtest.h>

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "ProgramFolder.h"

namespace {
constexpr DWORD kRunMs = 300000;  // bounds that only a hang reaches

// Wine told to prefer a native DLL of these names for the programs of these names while the
// object lives (per program, so that other tests' programs are left alone). Wine reads no
// DLL preference from an environment variable set by a Windows process for its children;
// Windows ignores the key.
class ScopedNativePreference {
 public:
  ScopedNativePreference(std::initializer_list<const wchar_t*> programs,
                         std::initializer_list<const wchar_t*> dlls) {
    for (const wchar_t* program : programs) {
      const std::wstring key = std::wstring(kAppDefaults) + program;
      m_keys.push_back(key);
      HKEY overrides = nullptr;
      if (RegCreateKeyExW(HKEY_CURRENT_USER, (key + L"\\DllOverrides").c_str(), 0, nullptr, 0,
                          KEY_SET_VALUE, nullptr, &overrides, nullptr) != ERROR_SUCCESS)
        continue;
      const wchar_t order[] = L"native,builtin";
      for (const wchar_t* dll : dlls)
        RegSetValueExW(overrides, dll, 0, REG_SZ, reinterpret_cast<const BYTE*>(order),
                       sizeof order);
      RegCloseKey(overrides);
    }
  }
  ~ScopedNativePreference() {
    for (const std::wstring& key : m_keys) {
      RegDeleteKeyW(HKEY_CURRENT_USER, (key + L"\\DllOverrides").c_str());
      RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    }
  }
  ScopedNativePreference(const ScopedNativePreference&) = delete;
  ScopedNativePreference& operator=(const ScopedNativePreference&) = delete;

 private:
  static constexpr const wchar_t* kAppDefaults = L"Software\\Wine\\AppDefaults\\";
  std::vector<std::wstring> m_keys;
};

TEST(PlantedDll, IsNeverLoadedAndTheUpdateStillRuns) {
  // The system DLLs the programs load for the HID backend, planted in the programs' folder.
  const wchar_t* const planted[] = {L"hid.dll", L"setupapi.dll", L"cfgmgr32.dll"};
  const ScopedNativePreference preference(
      {L"VarnBootLoaderCli.exe", L"VarnBootLoader.exe", L"LoadByBareName.exe"},
      {L"hid", L"setupapi", L"cfgmgr32"});
  ProgramFolder folder(L"vbl-planted-dll");
  ASSERT_TRUE(folder.Made());
  for (const wchar_t* file :
       {L"VarnBootLoaderCli.exe", L"VarnBootLoader.exe", L"Varn.BootLoaderSrc.dll", L"config.ini",
        L"planted\\LoadByBareName.exe"}) {
    ASSERT_TRUE(folder.CopyIn(file)) << file;
  }
  for (const wchar_t* name : planted) {
    ASSERT_TRUE(folder.CopyIn(L"planted\\planted.dll", name)) << name;
  }

  for (const wchar_t* name : planted) {
    // The plant works: loaded by its bare name from this folder, it is taken.
    SCOPED_TRACE(name);
    const std::wstring marker = std::wstring(name) + L".loaded";
    {
      StartedProgram probe(folder, L"LoadByBareName.exe", name);
      ASSERT_TRUE(probe.Started());
      EXPECT_EQ(probe.WaitForExit(kRunMs), 0);
    }
    ASSERT_TRUE(folder.Holds(marker)) << "the planted DLL is not even taken by name";
    ASSERT_TRUE(folder.Remove(marker));
  }

  {
    // The system's tablets are listed through SetupAPI and HID.DLL.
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
  for (const wchar_t* name : planted) {
    EXPECT_FALSE(folder.Holds(std::wstring(name) + L".loaded")) << "a program took the planted DLL";
  }
}
}  // namespace
