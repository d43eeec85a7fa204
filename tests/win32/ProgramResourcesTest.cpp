// The resources and imports of the built VarnBootLoader.exe: dialog templates 102 and 131 as
// the window expects them, the icon, the manifest, the version record, and the two functions
// it takes from Varn.BootLoaderSrc.dll at load time; and the DLLs no module of the build
// imports at load time.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <windows.h>

namespace {
// Takes the folder from the test program's own path, so the built programs are found whatever the
// current directory is: with the test at C:\out\tests.exe, "a.dll" gives C:\out\a.dll.
std::string ProgramPath(const char* name) {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length of MAX_PATH means the path was cut off. The folder is then empty, the search gives
  // npos, npos + 1 wraps to 0, and the bare name is returned.
  std::string folder(path, length < MAX_PATH ? length : 0);
  return folder.substr(0, folder.find_last_of("\\/") + 1) + name;
}

// The program mapped as an image, its imports left unresolved.
class ProgramImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mapping as an image, not as a data file, puts the sections at their virtual addresses, so
    // ReadImports can add a table's offsets to Base().
    module_ = LoadLibraryExA(ProgramPath("VarnBootLoader.exe").c_str(), nullptr,
                             DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the module may be null
    // here.
    if (module_ != nullptr)
      FreeLibrary(module_);
  }
  // A resource of the Chinese (Simplified, PRC) language.
  std::vector<uint8_t> Resource(LPCSTR type, WORD id) const {
    HRSRC found = FindResourceExA(module_, type, MAKEINTRESOURCEA(id),
                                  MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    // An absent resource comes back as an empty vector; the tests check emptiness or size before
    // they read into it.
    if (found == nullptr)
      return {};
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module_, found)));
    return std::vector<uint8_t>(data, data + SizeofResource(module_, found));
  }
  const uint8_t* Base() const { return reinterpret_cast<const uint8_t*>(module_); }

  HMODULE module_ = nullptr;
};

// A reader of DLGTEMPLATEEX records.
class TemplateReader {
 public:
  explicit TemplateReader(const std::vector<uint8_t>& data) : m_data(data) {}
  // Past the end it gives 0 but still moves on, so an overrun stays visible in Ok(): with 5 bytes
  // and the position at 4, it returns 0, moves to 6, and Ok() turns false.
  uint16_t Word() {
    uint16_t v = 0;
    if (m_pos + 2 <= m_data.size())
      std::memcpy(&v, &m_data[m_pos], 2);
    m_pos += 2;
    return v;
  }
  uint32_t Dword() {
    // Read in a statement of its own because C++ does not fix the order in which the operands of |
    // are evaluated, and the low word is stored first.
    const uint32_t low = Word();
    return low | (static_cast<uint32_t>(Word()) << 16);
  }
  int16_t Short() { return static_cast<int16_t>(Word()); }
  // At the end it returns 0 and stays where it is, so unlike Word() it does not itself turn Ok()
  // false.
  uint8_t Byte() { return m_pos < m_data.size() ? m_data[m_pos++] : 0; }
  std::wstring String() {
    std::wstring text;
    // A text without its terminator ends too, since Word() gives 0 past the end of the data.
    for (uint16_t c = Word(); c != 0 && m_pos <= m_data.size(); c = Word())
      text += c;
    return text;
  }
  // A name or an ordinal (given as "#<number>").
  std::wstring NameOrOrdinal() {
    // Looks at the two bytes without taking them, since otherwise they are a string's first
    // character. FF FF 80 00 gives "#128"; a lone zero word gives an empty string.
    if (m_pos + 2 <= m_data.size() && m_data[m_pos] == 0xFF && m_data[m_pos + 1] == 0xFF) {
      Word();
      return L"#" + std::to_wstring(Word());
    }
    return String();
  }
  // Rounds the offset from the start of the template up to a multiple of four: 41 becomes 44, and
  // 44 stays.
  void AlignDword() { m_pos = (m_pos + 3) & ~size_t{3}; }
  void Skip(size_t n) { m_pos += n; }
  // A position equal to the size is fine: the data was used up exactly.
  bool Ok() const { return m_pos <= m_data.size(); }

 private:
  // A reference, so the vector must outlive the reader.
  const std::vector<uint8_t>& m_data;
  size_t m_pos = 0;
};

// One control as the template stores it, in dialog units rather than pixels. The class name has
// been through ClassName; the text is "#<number>" when the template gives an ordinal.
struct Item {
  uint32_t style;
  uint32_t exStyle;
  int x, y, cx, cy;
  int id;
  std::wstring className;
  std::wstring text;
};

// The point size, weight and font stay zero or empty when the style announces no font.
struct Dialog {
  uint32_t style;
  uint32_t exStyle;
  int x, y, cx, cy;
  std::wstring title;
  int pointSize;
  int weight;
  std::wstring font;
  std::vector<Item> items;
};

// A template may give a standard class by ordinal or by name in any case, and Windows compares
// class names without regard to case. One lower-case form lets the expected tables match both:
// "#128" and "Button" become "button". Other ordinals pass unchanged.
std::wstring ClassName(std::wstring name) {
  if (name == L"#128")
    return L"button";
  if (name == L"#129")
    return L"edit";
  if (name == L"#130")
    return L"static";
  for (wchar_t& c : name)
    c = static_cast<wchar_t>(towlower(c));
  return name;
}

// Every read moves the position, so the reads must keep the order of the record, including those
// whose value is dropped. The checks are EXPECTs because a fatal assertion needs a function
// returning void; after a wrong header parsing goes on, and the reader's bounds checks keep it
// inside the data.
Dialog ParseTemplate(const std::vector<uint8_t>& data) {
  TemplateReader r(data);
  Dialog d{};
  EXPECT_EQ(r.Word(), 1);       // dlgVer
  EXPECT_EQ(r.Word(), 0xFFFF);  // signature of the extended form
  r.Dword();                    // help id
  d.exStyle = r.Dword();
  d.style = r.Dword();
  const int count = r.Word();
  d.x = r.Short();
  d.y = r.Short();
  d.cx = r.Short();
  d.cy = r.Short();
  EXPECT_EQ(r.NameOrOrdinal(), L"");  // no menu
  EXPECT_EQ(r.NameOrOrdinal(), L"");  // the dialog class
  d.title = r.String();
  // The record holds these fields only when the style announces a font. Read without that, they
  // would consume the start of the first control.
  if (d.style & (DS_SETFONT | DS_SHELLFONT)) {
    d.pointSize = r.Word();
    d.weight = r.Word();
    r.Byte();  // italic
    r.Byte();  // charset
    d.font = r.String();
  }
  // Ok() stops the loop once the data has run out, however large the stored count is.
  for (int i = 0; i < count && r.Ok(); ++i) {
    // Each control starts on a four-byte boundary, while the texts and creation data before it can
    // end off one. Without this step the fields after it would be read shifted.
    r.AlignDword();
    Item item{};
    r.Dword();  // help id
    item.exStyle = r.Dword();
    item.style = r.Dword();
    item.x = r.Short();
    item.y = r.Short();
    item.cx = r.Short();
    item.cy = r.Short();
    // Signed, so that a stored 0xFFFFFFFF becomes the -1 used in the help dialog's table.
    item.id = static_cast<int32_t>(r.Dword());
    item.className = ClassName(r.NameOrOrdinal());
    item.text = r.NameOrOrdinal();
    // The inner read comes first and passes the length word itself; Skip then passes that many
    // bytes.
    r.Skip(r.Word());  // creation data
    d.items.push_back(item);
  }
  // One check at the end is enough, as the position never moves back.
  EXPECT_TRUE(r.Ok());
  return d;
}

// A style bit named in neither mask is not checked. Button 1001, for instance, must have
// WS_TABSTOP and lack WS_VISIBLE, and its other bits are free.
struct ExpectedItem {
  int id;
  const wchar_t* className;
  const wchar_t* text;
  int x, y, cx, cy;
  uint32_t styleSet;    // these bits are set
  uint32_t styleClear;  // and these are clear
};

// Compares by position, so the order of the controls in the template is part of what is tested.
void ExpectItems(const Dialog& dialog, const std::vector<ExpectedItem>& expected) {
  // Keeps the indexing below in range. It leaves only this helper; the calling test goes on.
  ASSERT_EQ(dialog.items.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Item& item = dialog.items[i];
    const ExpectedItem& want = expected[i];
    SCOPED_TRACE("control " + std::to_string(want.id));
    EXPECT_EQ(item.id, want.id);
    EXPECT_EQ(item.className, want.className);
    EXPECT_EQ(item.text, want.text);
    EXPECT_EQ(item.x, want.x);
    EXPECT_EQ(item.y, want.y);
    EXPECT_EQ(item.cx, want.cx);
    EXPECT_EQ(item.cy, want.cy);
    // Compared with the mask itself, so that all its bits are required and not just one of them.
    EXPECT_EQ(item.style & want.styleSet, want.styleSet);
    EXPECT_EQ(item.style & want.styleClear, 0u);
    EXPECT_EQ(item.style & WS_CHILD, static_cast<uint32_t>(WS_CHILD));
  }
}

TEST_F(ProgramImage, MainDialogTemplate) {
  const std::vector<uint8_t> data = Resource(RT_DIALOG, 102);
  ASSERT_FALSE(data.empty()) << "no Chinese (PRC) dialog 102";
  const Dialog d = ParseTemplate(data);
  EXPECT_EQ(d.title, L"VarnBootLoader");
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.cx, 320);
  EXPECT_EQ(d.cy, 103);
  // The dialog's style is compared whole, so an extra bit fails as well as a missing one.
  const uint32_t style =
      WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS;
  EXPECT_EQ(d.style, style);
  EXPECT_EQ(d.exStyle, static_cast<uint32_t>(WS_EX_APPWINDOW));
  EXPECT_EQ(d.pointSize, 9);
  EXPECT_EQ(d.font, L"MS Shell Dlg");
  const uint32_t kVisible = WS_VISIBLE;
  // Left alignment is the value zero and cannot be asked for as a set bit; for 1007 it shows as
  // SS_RIGHT and SS_CENTER both clear.
  ExpectItems(
      d, {
             {1000, L"msctls_progress32", L"", 7, 53, 306, 17, kVisible | WS_BORDER, 0},
             {1001, L"button", L"Check", 7, 8, 100, 20, WS_TABSTOP, kVisible},
             {1002, L"button", L"LoadHex", 112, 8, 100, 20, WS_TABSTOP, kVisible},
             {1003, L"edit", L"", 7, 31, 306, 19,
              WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_READONLY, kVisible},
             {1004, L"button", L"Update", 215, 8, 100, 20, WS_TABSTOP, kVisible},
             {1007, L"static", L"", 7, 73, 298, 11, kVisible | WS_GROUP, SS_RIGHT | SS_CENTER},
             {1010, L"button", L"OneKeyUpdate", 7, 86, 86, 14, kVisible | WS_TABSTOP,
              BS_DEFPUSHBUTTON},
             {1011, L"static", L"", 165, 89, 115, 11,
              kVisible | WS_GROUP | SS_RIGHT | SS_CENTERIMAGE, 0},
             {1012, L"button", L"Help", 284, 84, 29, 14, kVisible | WS_TABSTOP, BS_DEFPUSHBUTTON},
         });
}

TEST_F(ProgramImage, HelpDialogTemplate) {
  const std::vector<uint8_t> data = Resource(RT_DIALOG, 131);
  ASSERT_FALSE(data.empty()) << "no Chinese (PRC) dialog 131";
  const Dialog d = ParseTemplate(data);
  EXPECT_EQ(d.title, L"Help");
  EXPECT_EQ(d.cx, 279);
  EXPECT_EQ(d.cy, 164);
  // Unlike the main dialog's style, this one has no WS_VISIBLE.
  EXPECT_EQ(d.style, static_cast<uint32_t>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME |
                                           DS_SETFONT | DS_FIXEDSYS));
  EXPECT_EQ(d.pointSize, 8);
  EXPECT_EQ(d.weight, 400);
  EXPECT_EQ(d.font, L"MS Shell Dlg");
  ExpectItems(d, {
                     {-1, L"static", L"\u4f7f\u7528\u8bf4\u660e\uff1a", 8, 9, 101, 8,
                      WS_VISIBLE | WS_GROUP, SS_RIGHT | SS_CENTER},
                     {1007, L"static", L"Static", 7, 28, 257, 104,
                      WS_VISIBLE | WS_BORDER | WS_GROUP, SS_RIGHT | SS_CENTER},
                 });
}

TEST_F(ProgramImage, IconIsOne64By64ImageOf32Bits) {
  const std::vector<uint8_t> group = Resource(RT_GROUP_ICON, 128);
  // A 6-byte header and one 14-byte entry; a second image would make it 34. The exact size also
  // keeps the indexes below, up to 19, in range.
  ASSERT_EQ(group.size(), 6u + 14u);
  EXPECT_EQ(group[4] | (group[5] << 8), 1);  // one image
  EXPECT_EQ(group[6], 64);                   // width
  EXPECT_EQ(group[7], 64);                   // height
  EXPECT_EQ(group[12] | (group[13] << 8), 32);
  // The entry ends with the ID of the RT_ICON resource that holds the picture, low byte first.
  const WORD imageId = static_cast<WORD>(group[18] | (group[19] << 8));
  const std::vector<uint8_t> image = Resource(RT_ICON, imageId);
  // 40 + 16384 = 16424 bytes at least, which covers the header copy and the alpha loop; the mask
  // may follow.
  ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER) + 64u * 64u * 4u);
  BITMAPINFOHEADER header;
  std::memcpy(&header, image.data(), sizeof header);
  EXPECT_EQ(header.biWidth, 64);
  EXPECT_EQ(header.biHeight, 128);  // colour and mask rows
  EXPECT_EQ(header.biBitCount, 32);
  // A picture: some pixels opaque, some transparent.
  std::set<uint8_t> alphas;
  // The colour rows come before the mask, four bytes a pixel with alpha last, so the first alpha
  // is at offset 43.
  for (size_t i = 0; i < 64u * 64u; ++i)
    alphas.insert(image[sizeof header + i * 4 + 3]);
  EXPECT_TRUE(alphas.count(0));
  EXPECT_TRUE(alphas.count(255));
}

TEST_F(ProgramImage, ManifestAsksForTheInvokerDpiAwarenessAndCommonControls6) {
  // Type 24 is RT_MANIFEST. This lookup names no language, unlike Resource().
  HRSRC found = FindResourceA(module_, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  ASSERT_NE(found, nullptr);
  const char* text = static_cast<const char*>(LockResource(LoadResource(module_, found)));
  // The size is passed because resource data need not end in a zero.
  const std::string manifest(text, SizeofResource(module_, found));
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);
  EXPECT_NE(manifest.find(">true</dpiAware>"), std::string::npos);
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
            std::string::npos);
}

// The version record has numbers of its own, 1.2.3.1 for the file and 1.2.3.0 for the product;
// the window's version label carries the release, 1.2.5, which the record does not follow. The
// record's texts name the same numbers as its fixed part.
TEST(ProgramVersion, RecordCarriesItsOwnNumbersAndNames) {
  const std::string path = ProgramPath("VarnBootLoader.exe");
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &unused);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The pointers this call gives lead into `info`, which must stay unchanged while they are used.
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  const auto dotted = [](DWORD ms, DWORD ls) {
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." +
           std::to_string(HIWORD(ls)) + "." + std::to_string(LOWORD(ls));
  };
  const std::string fileVersion = dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  const std::string productVersion = dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  EXPECT_EQ(fileVersion, "1.2.3.1");
  EXPECT_EQ(productVersion, "1.2.3.0");
  // The last two texts are compared with the strings made from the fixed part, so the two halves
  // of the record cannot drift apart.
  const std::pair<const char*, std::string> strings[] = {
      {"ProductName", "Bootloader"},      {"FileDescription", "VarnBootLoader"},
      {"InternalName", "VarnBootLoader"}, {"CompanyName", "VARN"},
      {"FileVersion", fileVersion},       {"ProductVersion", productVersion},
  };
  for (const auto& [key, value] : strings) {
    char* text = nullptr;
    // The block is named by language and code page in hex: 0804 is Chinese (PRC), 04b0 is 1200,
    // Unicode.
    const std::string query = std::string("\\StringFileInfo\\080404b0\\") + key;
    ASSERT_TRUE(
        VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length))
        << key;
    EXPECT_EQ(std::string(text), value) << key;
  }
}

// Names of the DLLs a program imports, and the functions it takes from one of them.
void ReadImports(const uint8_t* base, std::set<std::string>* dlls, const std::string& from,
                 std::set<std::string>* functions) {
  // The tables hold offsets from the image base. IMAGE_NT_HEADERS follows the bitness of the test
  // build, so the program read must have the same.
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(dir.VirtualAddress, 0u);
  // The table has no count; an empty descriptor ends it.
  for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       entry->Name != 0; ++entry) {
    std::string name = reinterpret_cast<const char*>(base + entry->Name);
    // Lower case makes the comparisons independent of how the name was linked, so `from` must be
    // given in lower case.
    for (char& c : name)
      c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    dlls->insert(name);
    if (name != from)
      continue;
    // The lookup table keeps the names even after loading. Where a linker left it out, the address
    // table serves, as it still holds them while the imports are unresolved.
    const DWORD thunks =
        entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
    for (auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + thunks);
         thunk->u1.AddressOfData != 0; ++thunk) {
      // An import by ordinal has no name to follow; the marker makes an exact comparison of the
      // names fail.
      if (IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal)) {
        functions->insert("#ordinal");
      } else {
        functions->insert(
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData)->Name);
      }
    }
  }
}

TEST_F(ProgramImage, ImportsTwoFunctionsOfTheImageLibraryByNameAndNoRuntimeDll) {
  std::set<std::string> dlls;
  std::set<std::string> functions;
  ReadImports(Base(), &dlls, "varn.bootloadersrc.dll", &functions);
  EXPECT_TRUE(dlls.count("varn.bootloadersrc.dll"));
  // Equality of the sets, so a further function taken from this library fails the test too.
  EXPECT_EQ(functions, (std::set<std::string>{"Vbl_GetAsciiData", "Vbl_SetTabletType"}));
  // Searched as parts of the name, so a numbered file such as libstdc++-6.dll is found.
  for (const std::string& dll : dlls) {
    EXPECT_EQ(dll.find("libstdc++"), std::string::npos) << dll;
    EXPECT_EQ(dll.find("libgcc"), std::string::npos) << dll;
    EXPECT_EQ(dll.find("winpthread"), std::string::npos) << dll;
  }
}
}  // namespace

// SetupAPI and the configuration manager are loaded at run time from the system folder, as
// HID.DLL is: a load-time import would be looked for before the program restricts its DLL
// search, beside the program first.
TEST(ProgramImports, NoModuleImportsSetupApiOrTheConfigurationManager) {
  for (const char* file :
       {"VarnBootLoader.exe", "VarnBootLoaderCli.exe", "Varn.BootLoaderSrc.dll"}) {
    SCOPED_TRACE(file);
    const HMODULE module =
        LoadLibraryExA(ProgramPath(file).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr);
    std::set<std::string> dlls;
    std::set<std::string> functions;
    // The empty `from` matches no DLL name, so only `dlls` is filled.
    ReadImports(reinterpret_cast<const uint8_t*>(module), &dlls, "", &functions);
    // Can go before the checks, as the set holds copies of the names. A fatal failure inside
    // ReadImports returns here too, so the module is still released.
    FreeLibrary(module);
    EXPECT_TRUE(dlls.count("kernel32.dll"));  // the table was read
    EXPECT_FALSE(dlls.count("setupapi.dll"));
    EXPECT_FALSE(dlls.count("cfgmgr32.dll"));
  }
}
