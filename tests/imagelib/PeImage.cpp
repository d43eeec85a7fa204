/*
 * Reads a whole PE file into memory and copies its machine type, export names and imports into a
 * PeImage. ReadPeImage checks the signatures, takes the 32 or 64 bit layout from the optional
 * header's magic and collects the sections, which PeFile needs to turn the relative virtual
 * addresses in the directories into file offsets. ReadExports and then ReadImports walk their
 * tables through those offsets. Names are appended as they are found, so a false return can leave
 * the PeImage partly filled, and one that is reused keeps its earlier names.
 */
#include "tests/imagelib/PeImage.h"

#include <cstdio>

namespace {
class Reader {
 public:
  explicit Reader(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

  bool Has(uint64_t offset, uint64_t size) const {
    // Subtracts instead of testing offset + size, which could wrap; the first test keeps the
    // subtraction from going below zero. In a 100-byte file Has(98, 2) holds and Has(99, 2) does
    // not.
    return offset <= m_bytes.size() && size <= m_bytes.size() - offset;
  }
  // Little-endian, and 0 when the bytes run past the file, so a caller that must tell a missing
  // field from a zero one asks Has first.
  uint32_t U16(uint64_t offset) const {
    return Has(offset, 2) ? m_bytes[offset] | (m_bytes[offset + 1] << 8) : 0;
  }
  uint32_t U32(uint64_t offset) const {
    return Has(offset, 4) ? U16(offset) | (U16(offset + 2) << 16) : 0;
  }
  uint64_t U64(uint64_t offset) const {
    return uint64_t{U32(offset)} | (uint64_t{U32(offset + 4)} << 32);
  }
  // A NUL-terminated string at `offset`; false when it runs past the file.
  bool String(uint64_t offset, std::string* text) const {
    text->clear();
    for (uint64_t i = offset; i < m_bytes.size(); ++i) {
      if (m_bytes[i] == 0) {
        return true;
      }
      text->push_back(static_cast<char>(m_bytes[i]));
    }
    return false;
  }
  size_t Size() const { return m_bytes.size(); }

 private:
  std::vector<uint8_t> m_bytes;
};

struct Section {
  uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
};

class PeFile {
 public:
  PeFile(const Reader& reader, std::vector<Section> sections)
      : m_reader(reader), m_sections(std::move(sections)) {}

  // File offset of a relative virtual address, or false when no section holds it.
  bool Offset(uint32_t rva, uint64_t* offset) const {
    for (const Section& s : m_sections) {
      const uint32_t size = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
      // The order matters: for an address below the section the unsigned subtraction would wrap.
      // With a section at 0x1000 stored at file offset 0x400, address 0x1010 gives offset 0x410.
      if (rva >= s.virtualAddress && rva - s.virtualAddress < size) {
        *offset = uint64_t{s.rawOffset} + (rva - s.virtualAddress);
        // Vouches for one byte only; callers that read a table check its full length with Has.
        return m_reader.Has(*offset, 1);
      }
    }
    return false;
  }
  bool StringAt(uint32_t rva, std::string* text) const {
    uint64_t offset = 0;
    return Offset(rva, &offset) && m_reader.String(offset, text);
  }
  const Reader& reader() const { return m_reader; }

 private:
  // A reference, so the Reader must outlive this object, as the local one in ReadPeImage does.
  const Reader& m_reader;
  std::vector<Section> m_sections;
};

bool ReadExports(const PeFile& pe, uint32_t rva, PeImage* image, std::string* error) {
  uint64_t dir = 0;
  if (!pe.Offset(rva, &dir) || !pe.reader().Has(dir, 40)) {
    *error = "export directory outside the file";
    return false;
  }
  const Reader& r = pe.reader();
  if (!pe.StringAt(r.U32(dir + 12), &image->exportedDllName)) {
    *error = "bad export DLL name";
    return false;
  }
  const uint32_t count = r.U32(dir + 24);
  uint64_t names = 0;
  // Without names the table address is not looked at. The 64-bit product matters for a huge count:
  // 0x40000000 * 4 would wrap to 0 in 32 bits and pass the check.
  if (count > 0 && (!pe.Offset(r.U32(dir + 32), &names) || !r.Has(names, uint64_t{count} * 4))) {
    *error = "export name table outside the file";
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    std::string name;
    if (!pe.StringAt(r.U32(names + 4 * i), &name)) {
      *error = "bad export name";
      return false;
    }
    image->exportNames.push_back(name);
  }
  return true;
}

bool ReadImports(const PeFile& pe, uint32_t rva, bool pe32Plus, PeImage* image,
                 std::string* error) {
  const Reader& r = pe.reader();
  const uint32_t thunkSize = pe32Plus ? 8 : 4;
  for (uint32_t entry = 0;; ++entry) {
    uint64_t descriptor = 0;
    if (!pe.Offset(rva + entry * 20, &descriptor) || !r.Has(descriptor, 20)) {
      *error = "import directory outside the file";
      return false;
    }
    // A descriptor may leave its lookup table address zero; the address table at offset 16 then
    // serves, since it holds the same entries in a file that is not bound.
    const uint32_t lookup = r.U32(descriptor) != 0 ? r.U32(descriptor) : r.U32(descriptor + 16);
    const uint32_t nameRva = r.U32(descriptor + 12);
    // The descriptors carry no count; this entry, with neither table nor name, ends them.
    if (lookup == 0 && nameRva == 0) {
      return true;
    }
    PeImport import;
    if (!pe.StringAt(nameRva, &import.dll)) {
      *error = "bad imported DLL name";
      return false;
    }
    for (uint32_t i = 0; i < 65536; ++i) {
      uint64_t thunk = 0;
      if (!pe.Offset(lookup + i * thunkSize, &thunk) || !r.Has(thunk, thunkSize)) {
        *error = "import lookup table outside the file";
        return false;
      }
      const uint64_t value = pe32Plus ? r.U64(thunk) : r.U32(thunk);
      if (value == 0) {
        break;
      }
      // The top bit marks an import by ordinal, with the number in the low 16 bits: 0x80000010 in
      // a 32-bit file becomes "#16". Otherwise the value is the address of a 2-byte hint followed
      // by the name, hence the + 2 below.
      const uint64_t ordinalFlag = pe32Plus ? (uint64_t{1} << 63) : 0x80000000u;
      std::string name;
      if (value & ordinalFlag) {
        name = "#" + std::to_string(value & 0xFFFF);
      } else if (!pe.StringAt(static_cast<uint32_t>(value) + 2, &name)) {
        *error = "bad imported name";
        return false;
      }
      import.names.push_back(name);
    }
    image->imports.push_back(import);
  }
}
}  // namespace

bool ReadPeImage(const std::string& path, PeImage* image, std::string* error) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot open " + path;
    return false;
  }
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);

  const Reader r(std::move(bytes));
  // A file too short to hold this field gives 0, and the test below still refuses it, as offset 0
  // cannot carry both signatures.
  const uint32_t pe = r.U32(0x3C);
  if (r.U16(0) != 0x5A4D || !r.Has(pe, 24) || r.U32(pe) != 0x00004550) {
    *error = path + " is not a PE file";
    return false;
  }
  image->machine = static_cast<uint16_t>(r.U16(pe + 4));
  const uint32_t sectionCount = r.U16(pe + 6);
  const uint32_t optionalSize = r.U16(pe + 20);
  const uint64_t optional = pe + 24;
  const uint32_t magic = r.U16(optional);
  if (magic != 0x10B && magic != 0x20B) {
    *error = "unknown optional header";
    return false;
  }
  const bool pe32Plus = magic == 0x20B;
  const uint64_t directories = optional + (pe32Plus ? 112 : 96);
  const uint32_t directoryCount = r.U32(optional + (pe32Plus ? 108 : 92));
  const uint64_t sectionTable = optional + optionalSize;
  // The 16 bytes cover the first two directory entries, exports and imports, at 8 bytes each.
  if (!r.Has(directories, 16) || !r.Has(sectionTable, uint64_t{sectionCount} * 40)) {
    *error = "headers run past the file";
    return false;
  }
  std::vector<Section> sections;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const uint64_t s = sectionTable + 40 * i;
    // Follows the member order of Section; in the file the virtual size at 8 comes before the
    // address at 12.
    sections.push_back({r.U32(s + 12), r.U32(s + 8), r.U32(s + 20), r.U32(s + 16)});
  }
  const PeFile peFile(r, std::move(sections));
  if (directoryCount > 0 && r.U32(directories) != 0 &&
      !ReadExports(peFile, r.U32(directories), image, error)) {
    return false;
  }
  if (directoryCount > 1 && r.U32(directories + 8) != 0 &&
      !ReadImports(peFile, r.U32(directories + 8), pe32Plus, image, error)) {
    return false;
  }
  return true;
}
