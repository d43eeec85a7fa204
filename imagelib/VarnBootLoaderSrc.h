#pragma once
// Varn.BootLoaderSrc: the firmware image library. It maps a tablet's normal-mode USB identity to
// one of its images and hands an image over as Intel HEX lines.
//
// Memory crosses the module boundary: Vbl_GetAsciiData appends strings that the caller later
// frees, and Vbl_EncryptHex returns a buffer from malloc that the caller releases with free().
// Both modules must therefore be built with the same toolchain and C runtime.
#include "hex/HexLineList.h"

#if defined(_WIN32)
#define VBL_CALL __stdcall
#if defined(VBL_IMAGELIB_BUILDING)
// The module-definition file names the exports: on i686 under their decorated __stdcall names
// (_Vbl_GetAsciiData@8), which a dllexport attribute would replace.
#define VBL_API
#else
#define VBL_API __declspec(dllimport)
#endif
#else
#define VBL_CALL
#if defined(VBL_IMAGELIB_BUILDING)
#define VBL_API __attribute__((visibility("default")))
#else
#define VBL_API
#endif
#endif

extern "C" {

// Image index for a normal-mode identity (vendor ID, product ID, interface number, and a fourth
// value that must be 0): 0 or 2, or -1 when no image fits.
VBL_API int VBL_CALL Vbl_SetTabletType(int vid, int pid, int mi, int fourth);

// Always 0.
VBL_API int VBL_CALL Vbl_GetTabletType();

// Appends the lines of image `index` (0, 1 or 2) to `list`, each ending in a single '\n'.
// Returns 1 on success; -1 for an unknown index; the negated system error code when the image
// cannot be found or loaded; 0 when nothing could be appended otherwise (no list, no memory).
// On any result but 1 the list is left as it was.
VBL_API int VBL_CALL Vbl_GetAsciiData(int index, HexLineList* list);

// Always 0.
VBL_API int VBL_CALL Vbl_GetBinaryData(int unused1, int unused2);

// Stores in *buffer a new malloc'ed buffer holding the plain bytes of image `index` (not
// terminated) and its length in *length, and returns that length. Negative results as
// Vbl_GetAsciiData, with the out-parameters untouched.
VBL_API int VBL_CALL Vbl_EncryptHex(int index, unsigned char** buffer, int* length);

// Beside the five above: the release (bcdDevice, e.g. 0x0101 for 1.01) that the firmware of
// image `index` reports once it runs, read from the device descriptor in the image when the
// library was built. -1 for an unknown index; 0 when the image carries no descriptor.
VBL_API int VBL_CALL Vbl_GetImageRelease(int index);

}  // extern "C"
