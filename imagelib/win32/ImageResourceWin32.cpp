// Image resources on Windows: resources of type "HEX" in g_module, found by their integer ID.
#include <windows.h>

#include "imagelib/ImageResource.h"
#include "imagelib/win32/ModuleHandleWin32.h"

bool LockImageResource(int resourceId, ImageResourceView* view, uint32_t* errorCode) {
  const HMODULE module = g_module;
  // Resource type names match without regard to case, so "Hex" finds the type "HEX".
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(resourceId), "Hex");
  if (resource == nullptr) {
    *errorCode = GetLastError();
    return false;
  }
  const DWORD size = SizeofResource(module, resource);
  if (size == 0) {
    *errorCode = GetLastError();
    return false;
  }
  HGLOBAL loaded = LoadResource(module, resource);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) {
    *errorCode = GetLastError();
    return false;
  }
  // Resource memory stays mapped while the module is loaded; unlocking it is a no-op on Win32.
  view->data = static_cast<const unsigned char*>(data);
  view->size = size;
  return true;
}
