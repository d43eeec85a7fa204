// Image resources on ELF systems: the scrambled images are linked in, and the library finds
// itself among the loaded modules by its file name, as the Windows build does with
// GetModuleHandleA. The file name may carry the library's version (libVarn.BootLoaderSrc.so.1,
// the name programs load it by, or .so.1.2.5). Loaded under any other name it finds no module
// named so and every image lookup fails.
#include <link.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "imagelib/EmbeddedImages.h"
#include "imagelib/ImageResource.h"

namespace {
constexpr char kModuleFileName[] = "libVarn.BootLoaderSrc.so";

struct ModuleSearch {
  uintptr_t self = 0;   // load address of the module that holds this code
  uintptr_t named = 0;  // load address of the module with the library's file name
  bool namedFound = false;
};

bool HoldsAddress(const dl_phdr_info* info, uintptr_t address) {
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD && address >= start && address - start < segment.p_memsz) {
      return true;
    }
  }
  return false;
}

// "libVarn.BootLoaderSrc.so", bare or followed by a version: ".1", ".1.2.5".
bool IsLibraryFileName(const char* name) {
  const size_t length = sizeof kModuleFileName - 1;
  if (std::strncmp(name, kModuleFileName, length) != 0)
    return false;
  const char* version = name + length;
  if (*version == '\0')
    return true;
  while (*version == '.' && version[1] >= '0' && version[1] <= '9') {
    version += 2;
    while (*version >= '0' && *version <= '9')
      ++version;
  }
  return *version == '\0';
}

int InspectModule(dl_phdr_info* info, size_t /*size*/, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  if (HoldsAddress(info, reinterpret_cast<uintptr_t>(&kEmbeddedImages))) {
    search->self = info->dlpi_addr;
  }
  const char* path = info->dlpi_name != nullptr ? info->dlpi_name : "";
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  if (!search->namedFound && IsLibraryFileName(name)) {
    search->named = info->dlpi_addr;
    search->namedFound = true;
  }
  return 0;
}

// The library's own module, or 0 when no loaded module carries its file name (or the one that
// does is another copy, whose images this code cannot reach).
std::atomic<uintptr_t> g_module{0};

void RecordModuleHandle() {
  ModuleSearch search;
  dl_iterate_phdr(InspectModule, &search);
  g_module = search.namedFound && search.named == search.self ? search.self : 0;
}

// Recorded once when the library is loaded.
struct ModuleHandleRecorder {
  ModuleHandleRecorder() { RecordModuleHandle(); }
} g_moduleHandleRecorder;
}  // namespace

bool LockImageResource(int resourceId, ImageResourceView* view, uint32_t* errorCode) {
  if (g_module == 0) {
    *errorCode = ENOENT;
    return false;
  }
  for (size_t i = 0; i < kEmbeddedImageCount; ++i) {
    const EmbeddedImage& image = kEmbeddedImages[i];
    if (image.resourceId != resourceId) {
      continue;
    }
    if (image.size == 0) {
      *errorCode = ENODATA;
      return false;
    }
    view->data = image.data;
    view->size = image.size;
    return true;
  }
  *errorCode = ENOENT;
  return false;
}
